#include "FilterParser.h"

#include <algorithm>
#include <array>
#include <functional>
#include <utility>

namespace filters {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// The "\r" goes only from the back: Feed cuts at "\n", so a line that ended in "\r\n" still
// carries it there. The result is a view into the same text.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
    // substr cuts the count to what is there, so a text shorter than the prefix just compares
    // unequal.
    return s.substr(0, prefix.size()) == prefix;
}

// Empty parts are kept: "a||b" split by "|" gives "a", "" and "b", and an empty text gives one
// empty part. Callers that do not want them skip them. The parts are views into s.
std::vector<std::string_view> Split(std::string_view s, char by) {
    std::vector<std::string_view> parts;
    while (true) {
        const std::size_t at = s.find(by);
        parts.push_back(s.substr(0, at));
        if (at == npos)
            return parts;
        s.remove_prefix(at + 1);
    }
}

// A host name as a rule may be one: labels of letters, digits, "-" and "_" that start with a
// letter or digit, the last without "_"; and at least two of them. "_ads.js" is a file's name.
bool IsHostName(std::string_view s) {
    // Expects lower-case text: "Example.com" fails on its capital, so callers lower it first.
    // Testing both ends for a dot refuses ".com" and "com." before the labels are looked at.
    if (s.empty() || s.find('.') == npos || s.front() == '.' || s.back() == '.')
        return false;
    const std::vector<std::string_view> labels = Split(s, '.');
    const auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
    // "my_ads.example.com" passes, its "_" being before the last label; "ads.my_js" fails on the
    // last one. Digits alone make a label, so an IPv4 address passes too.
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const std::string_view label = labels[i];
        const bool last = i + 1 == labels.size();
        if (label.empty() || !alnum(label.front()) || label.back() == '-' ||
            label.find_first_not_of(last ? "abcdefghijklmnopqrstuvwxyz0123456789-"
                                         : "abcdefghijklmnopqrstuvwxyz0123456789-_") != npos)
            return false;
    }
    return true;
}

// Where a rule's options start: at the last "$" that an option's name follows. A "$" in a
// pattern, a regular expression or an option's value is none.
std::size_t OptionsAnchor(std::string_view text) {
    // Also holds options that Network does not take, such as "csp" or "removeparam": the line is
    // then still split at its "$" and skipped for that option, instead of the whole text becoming
    // a pattern.
    static constexpr auto names = std::to_array<std::string_view>({"1p",
                                                                   "first-party",
                                                                   "strict1p",
                                                                   "strict-first-party",
                                                                   "3p",
                                                                   "third-party",
                                                                   "strict3p",
                                                                   "strict-third-party",
                                                                   "all",
                                                                   "badfilter",
                                                                   "cname",
                                                                   "csp",
                                                                   "css",
                                                                   "stylesheet",
                                                                   "denyallow",
                                                                   "doc",
                                                                   "document",
                                                                   "ehide",
                                                                   "elemhide",
                                                                   "empty",
                                                                   "frame",
                                                                   "subdocument",
                                                                   "from",
                                                                   "domain",
                                                                   "font",
                                                                   "genericblock",
                                                                   "ghide",
                                                                   "generichide",
                                                                   "header",
                                                                   "image",
                                                                   "important",
                                                                   "inline-font",
                                                                   "inline-script",
                                                                   "ipaddress",
                                                                   "match-case",
                                                                   "media",
                                                                   "method",
                                                                   "mp4",
                                                                   "_",
                                                                   "object",
                                                                   "object-subrequest",
                                                                   "other",
                                                                   "permissions",
                                                                   "ping",
                                                                   "beacon",
                                                                   "popunder",
                                                                   "popup",
                                                                   "reason",
                                                                   "redirect",
                                                                   "rewrite",
                                                                   "redirect-rule",
                                                                   "removeparam",
                                                                   "queryprune",
                                                                   "replace",
                                                                   "script",
                                                                   "shide",
                                                                   "specifichide",
                                                                   "to",
                                                                   "urlskip",
                                                                   "uritransform",
                                                                   "xhr",
                                                                   "xmlhttprequest",
                                                                   "webrtc",
                                                                   "websocket"});
    // Ends a name: "$media" and "$media,script" are options, while in "$mediaplayer" the letter
    // after "media" shows that the "$" belongs to the pattern.
    const auto isWord = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_';
    };
    // Goes from right to left. In "/a/$replace=/b$/c/" the last "$" is followed by "/c/", which is
    // no option, so the search moves on to the one before "replace". The loop stops before
    // position 0, where at - 1 would wrap around; a "$" there is handled after it.
    for (std::size_t at = text.rfind('$'); at != npos && at > 0; at = text.rfind('$', at - 1)) {
        // A "$$" met on the way ends the search, and the whole text is taken as a pattern.
        if (text[at - 1] == '$')
            return npos;
        std::string_view rest = text.substr(at + 1);
        if (!rest.empty() && rest.front() == '~')
            rest.remove_prefix(1);
        for (const std::string_view name : names)
            if (StartsWith(rest, name) &&
                (rest.size() == name.size() || !isWord(rest[name.size()])))
                return at;
    }
    // A rule of options only: "$script,domain=example.com".
    return !text.empty() && text.front() == '$' ? 0 : npos;
}

// What this program is, for the lists' "!#if" blocks: uBlock Origin's full extension on
// Chromium, on a desktop, with no HTML filtering.
bool Condition(std::string_view token) {
    static constexpr std::array<std::string_view, 4> truths = {"env_chromium", "ext_ublock",
                                                               "cap_user_stylesheet", "true"};
    // A token not in the table is false, so "!#if env_firefox" drops its block and "!#if
    // !env_firefox" keeps it.
    return std::find(truths.begin(), truths.end(), token) != truths.end();
}

bool Evaluate(std::string_view expression) {
    // "a || b && !c": "&&" binds tighter; no list uses brackets.
    bool any = false;
    // The outer loop takes the terms between "||", the inner one the factors between "&&". In "x
    // || env_chromium && !y" the first term is false; the second is true and true, so the whole is
    // true.
    std::string_view rest = expression;
    while (true) {
        const std::size_t orAt = rest.find("||");
        std::string_view term = rest.substr(0, orAt);
        bool all = true;
        while (true) {
            const std::size_t andAt = term.find("&&");
            std::string_view factor = Trim(term.substr(0, andAt));
            bool negate = false;
            // Each "!" flips the sense, so "!!true" is true again; trimming after each one allows
            // "! true".
            while (!factor.empty() && factor.front() == '!') {
                negate = !negate;
                factor = Trim(factor.substr(1));
            }
            all = all && (Condition(factor) != negate);
            if (andAt == npos)
                break;
            term.remove_prefix(andAt + 2);
        }
        any = any || all;
        if (orAt == npos)
            return any;
        rest.remove_prefix(orAt + 2);
    }
}

// Extended selectors that only a script could apply: skipped, not passed to CSS.
bool IsProcedural(std::string_view selector) {
    // These are found anywhere in the selector, not only at its start. Entries without a "(" are
    // prefixes: ":matches-css" also covers ":matches-css-before(". The " {" catches a selector
    // that brings its own declarations.
    static constexpr std::array<std::string_view, 27> procedural = {":-abp-",
                                                                    ":contains(",
                                                                    ":has-text(",
                                                                    ":if(",
                                                                    ":if-not(",
                                                                    ":matches-attr(",
                                                                    ":matches-css",
                                                                    ":matches-media(",
                                                                    ":matches-path(",
                                                                    ":matches-prop(",
                                                                    ":min-text-length(",
                                                                    ":nth-ancestor(",
                                                                    ":others(",
                                                                    ":remove(",
                                                                    ":remove-attr(",
                                                                    ":remove-class(",
                                                                    ":shadow",
                                                                    ":style(",
                                                                    ":upward(",
                                                                    ":watch-attr(",
                                                                    ":xpath(",
                                                                    ":spath(",
                                                                    ":watch-attrs(",
                                                                    ":properties(",
                                                                    ":-ext-",
                                                                    " {",
                                                                    ":matches-property("};
    return std::any_of(procedural.begin(), procedural.end(),
                       [&](std::string_view p) { return selector.find(p) != npos; });
}

// The engine reads the style sheet as CSS tokens: a bracket, parenthesis or string left open
// would take the rule's own "{" and every rule after it along, and an escape at the end would
// take that "{" itself. Brackets close in the order they opened; an escape takes one character.
bool IsBalanced(std::string_view selector) {
    // The closing characters still owed, the latest on top. "a:not([x)]" pushes ")" and then "]";
    // the ")" that comes next is not the one on top, so the selector is refused.
    std::string closers;
    char quote = 0;
    for (std::size_t i = 0; i < selector.size(); ++i) {
        char c = selector[i];
        if (c == '\\') {
            // Steps over the backslash to the character it escapes, which then counts neither as a
            // bracket nor as a quote. This is tested before the quote, so that the \" in a string
            // does not end it. The escaped character still goes through the line-break test below.
            if (++i == selector.size())
                return false;
            c = selector[i];
        } else if (quote != 0) {
            // Inside a string only its own kind of quote matters: brackets and the other quote are
            // plain text there.
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '[' || c == '(') {
            closers.push_back(c == '[' ? ']' : ')');
        } else if (c == ']' || c == ')') {
            if (closers.empty() || closers.back() != c)
                return false;
            closers.pop_back();
        }
        // None is needed, and one would end a string early.
        if (c == '\n' || c == '\r' || c == '\f')
            return false;
    }
    // Something still open at the end is as bad as a wrong closer, since the "{" added after the
    // selector would fall inside it.
    return quote == 0 && closers.empty();
}

// A selector goes into a style sheet as "selector{display:none!important}": nothing in it may
// end that rule or start another.
bool IsSafeSelector(std::string_view selector) {
    return !selector.empty() && selector.find_first_of("{}") == npos &&
           selector.find("/*") == npos && selector.front() != '@' && selector.find('\0') == npos &&
           IsBalanced(selector);
}

std::uint32_t TypeOf(std::string_view name) {
    // Made once, on the first call. Aliases share a value, so "xhr" and "xmlhttprequest" give the
    // same type.
    static const std::map<std::string_view, std::uint32_t> types = {
        {"script", kScript},
        {"image", kImage},
        {"stylesheet", kStylesheet},
        {"css", kStylesheet},
        {"xmlhttprequest", kXmlHttpRequest},
        {"xhr", kXmlHttpRequest},
        {"subdocument", kSubdocument},
        {"frame", kSubdocument},
        {"media", kMedia},
        {"font", kFont},
        {"websocket", kWebSocket},
        {"ping", kPing},
        {"beacon", kPing},
        {"other", kOther},
        {"object", kObject},
        {"object-subrequest", kObject},
        {"document", kDocument},
        {"doc", kDocument},
        {"popup", kPopup},
        {"all", kAllTypes},
    };
    const auto it = types.find(name);
    // 0 stands for "no type of that name"; Network then goes on to try the name as another option.
    return it == types.end() ? 0 : it->second;
}

// The entries of "a.com|~/^b\.(com|net)$/|c.com": a "|" or "," inside an expression is its own.
std::vector<std::string_view> SplitDomains(std::string_view list, char by) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t i = start;
        if (i < list.size() && list[i] == '~')
            ++i;
        std::size_t end = npos;
        if (i < list.size() && list[i] == '/') {
            // To the "/" that ends the expression: the one the separator or the end follows.
            for (std::size_t j = i + 1; j < list.size(); ++j) {
                if (list[j] == '\\') {
                    ++j;
                    continue;
                }
                if (list[j] == '/' && (j + 1 == list.size() || list[j + 1] == by)) {
                    end = j + 1;
                    break;
                }
            }
        }
        if (end == npos)
            end = list.find(by, start);
        if (end == npos)
            end = list.size();
        parts.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Domains of "domain=a.com|~b.com" or "a.com,~b.com##": false if one is of a kind not taken.
// An expression ("/^ads\.[a-z]+\.com$/") goes to expression, where there is one.
bool ParseDomains(std::string_view list, char by, std::vector<std::string>* in,
                  std::vector<std::string>* out, std::string_view* why,
                  const std::function<bool(std::string_view, bool)>& expression = {}) {
    for (std::string_view d : SplitDomains(list, by)) {
        d = Trim(d);
        const bool negated = !d.empty() && d.front() == '~';
        if (negated)
            d.remove_prefix(1);
        if (d.empty())
            continue;
        if (d.size() > 2 && d.front() == '/' && d.back() == '/' && expression) {
            if (!expression(d.substr(1, d.size() - 2), negated)) {
                *why = FilterParser::kBadRegex;
                return false;
            }
            continue;
        }
        // "example.*": the site under any public suffix.
        const bool entity = d.size() > 2 && d.substr(d.size() - 2) == ".*";
        const std::string_view name = entity ? d.substr(0, d.size() - 2) : d;
        if (name.front() == '/' || name.find_first_of("*/") != npos) {
            *why = "domain given as a pattern";
            return false;
        }
        // "example.com." is example.com.
        std::string host = AsciiLower(d);
        while (!entity && host.size() > 1 && host.back() == '.')
            host.pop_back();
        (negated ? out : in)->push_back(std::move(host));
    }
    return true;
}

} // namespace

// out is kept by reference and must outlive the parser. list is copied into each rule;
// FilterEngine passes the place the list will have in lists_.
FilterParser::FilterParser(ParsedRules& out, std::uint16_t list)
    : out_(out)
    , list_(list) {}

// The last line needs no "\n", and a text that ends in one gives no extra empty line. Each call
// treats its end as the end of a line, so a list fed in pieces has to be cut between lines. Open
// "!#if" blocks carry over from one call to the next.
void FilterParser::Feed(std::string_view text) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        Line(text.substr(0, end));
        if (end == npos)
            break;
        text.remove_prefix(end + 1);
    }
}

// Only counts the reason; leaving the line is up to the caller. It returns nothing, which lets
// Network write "return Skip(...)".
void FilterParser::Skip(std::string_view why) {
    ++out_.skipped[std::string(why)];
}

// conditions_ has one entry for each open "!#if", true only when that block and those around it
// are taken. Other "!#" lines do nothing here.
void FilterParser::Directive(std::string_view line) {
    if (StartsWith(line, "!#if ")) {
        const bool outer =
            std::find(conditions_.begin(), conditions_.end(), false) == conditions_.end();
        // Pushed even inside a block that is left out, so that each "!#endif" still closes its own
        // "!#if".
        conditions_.push_back(outer && Evaluate(line.substr(5)));
    } else if (StartsWith(line, "!#else") && !conditions_.empty()) {
        // Looks at the enclosing blocks only, without the last entry. With [false], "!#else" gives
        // [true]; with [false, false] the inner one stays false, because the outer block is left
        // out. The test for empty above keeps end() - 1 valid.
        const bool outer =
            std::find(conditions_.begin(), conditions_.end() - 1, false) == conditions_.end() - 1;
        conditions_.back() = outer && !conditions_.back();
    } else if (StartsWith(line, "!#endif") && !conditions_.empty()) {
        conditions_.pop_back();
    }
}

void FilterParser::Line(std::string_view raw) {
    const std::string_view line = Trim(raw);
    // Comes before the comment test, as these lines start with "!" too, and before the test of
    // conditions_, or the "!#endif" of a left-out block would never be seen.
    if (StartsWith(line, "!#")) {
        Directive(line);
        return;
    }
    // "[" opens a list's header line. "# text" is a comment, while "##.ad" has no space after its
    // first "#" and goes on to Cosmetic.
    if (line.empty() || line.front() == '!' || line.front() == '[' ||
        (line.front() == '#' && (line.size() == 1 || line[1] == ' ')))
        return;
    // One false entry is enough to leave the line out. It is counted neither as taken nor as
    // skipped.
    if (std::find(conditions_.begin(), conditions_.end(), false) != conditions_.end())
        return;
    if (Cosmetic(line))
        return;
    Network(line);
}

// True means the line is finished, whether it was stored or skipped with a reason; false, that it
// has no separator and is Network's to read.
bool FilterParser::Cosmetic(std::string_view line) {
    // The first "#" that starts a separator: "##", "#@#", "#?#", "#$#", "#%#" and their "@"
    // forms. A network rule's "#" (an address's fragment) is followed by none of these.
    std::size_t at = 0;
    // For "example.com#@#.ad" the search stops at 11 with "#@#", leaving "example.com" as the
    // hosts and ".ad" as the selector.
    std::string_view sep;
    for (at = line.find('#'); at != npos; at = line.find('#', at + 1)) {
        static constexpr std::array<std::string_view, 8> seps = {"#@?#", "#@$#", "#@%#", "#@#",
                                                                 "#?#",  "#$#",  "#%#",  "##"};
        const auto* const it = std::find_if(seps.begin(), seps.end(), [&](std::string_view s) {
            return StartsWith(line.substr(at), s);
        });
        if (it != seps.end()) {
            sep = *it;
            break;
        }
    }
    if (at == npos) {
        // AdGuard's HTML filters: "example.com$$script[...]".
        const std::size_t html = line.find("$$");
        // Only hosts may stand before the "$$"; with a "/" there it is part of an address, and the
        // line is left to Network.
        if (html != npos && html > 0 && line.substr(0, html).find('/') == npos) {
            Skip(kHtmlFilter);
            return true;
        }
        return false;
    }
    const std::string_view hosts = line.substr(0, at);
    const std::string_view selector = Trim(line.substr(at + sep.size()));
    // Scriptlets written as "##+js(" use the plain separator, so they must be caught here, before
    // the text is judged as a selector.
    if (sep == "#%#" || sep == "#@%#" || StartsWith(selector, "+js(")) {
        Skip(kScriptlet);
        return true;
    }
    if (sep != "##" && sep != "#@#") {
        Skip(kExtendedHiding);
        return true;
    }
    if (StartsWith(selector, "^")) {
        Skip(kHtmlFilter);
        return true;
    }
    // Comes before the check on CSS so that a selector with " {" is counted as an extended rule
    // and not as an unsafe one.
    if (IsProcedural(selector)) {
        Skip(kExtendedHiding);
        return true;
    }
    if (!IsSafeSelector(selector)) {
        Skip(kUnsafeSelector);
        return true;
    }
    HidingRule rule;
    rule.exception = sep == "#@#";
    rule.selector = std::string(selector);
    rule.list = list_;
    std::string_view why;
    if (!ParseDomains(hosts, ',', &rule.domains, &rule.notDomains, &why)) {
        Skip(why);
        return true;
    }
    // "##.ad" is skipped, and so is "~a.com##.ad", which names only where it does not apply.
    // "#@#.ad" is kept: an exception without a domain unhides the selector everywhere.
    if (rule.domains.empty() && !rule.exception) {
        Skip(kGenericHiding);
        return true;
    }
    out_.hiding.push_back(std::move(rule));
    ++out_.taken;
    return true;
}

void FilterParser::Network(std::string_view line) {
    NetworkFilter filter;
    filter.list = list_;
    std::string_view text = line;
    if (StartsWith(text, "@@")) {
        filter.exception = true;
        text.remove_prefix(2);
    }
    // Hosts-file lines, as some lists are written.
    for (const std::string_view prefix :
         {std::string_view("0.0.0.0 "), std::string_view("127.0.0.1 ")})
        if (StartsWith(text, prefix)) {
            const std::string_view host = Trim(text.substr(prefix.size()));
            if (!IsHostName(AsciiLower(host)))
                return Skip("hosts-file line that names no host");
            text = host;
        }

    // The options start at the "$" an option's name follows; a regular expression is
    // "/.../" before them.
    std::string_view pattern = text;
    std::string_view options;
    if (const std::size_t anchor = OptionsAnchor(text); anchor != npos) {
        pattern = text.substr(0, anchor);
        options = text.substr(anchor + 1);
    }
    const bool regex = pattern.size() > 2 && pattern.front() == '/' && pattern.back() == '/';

    bool badfilter = false;
    // "redirect" or "redirect-rule", and its value.
    std::string redirect;
    std::string_view redirectValue;
    std::uint32_t positive = 0;
    std::uint32_t negative = 0;
    bool elementHidingException = false;
    if (!options.empty()) {
        for (std::string_view option : Split(options, ',')) {
            option = Trim(option);
            if (option.empty())
                continue;
            const std::string name = AsciiLower(option.substr(0, option.find('=')));
            if (name == "badfilter") {
                badfilter = true;
                continue;
            }
            const bool negated = !name.empty() && name.front() == '~';
            const std::string bare = negated ? name.substr(1) : name;
            if (const std::uint32_t type = TypeOf(bare)) {
                (negated ? negative : positive) |= type;
            } else if (bare == "third-party" || bare == "3p") {
                filter.party = negated ? NetworkFilter::Party::First : NetworkFilter::Party::Third;
            } else if (bare == "first-party" || bare == "1p") {
                filter.party = negated ? NetworkFilter::Party::Third : NetworkFilter::Party::First;
            } else if (!negated && (bare == "strict1p" || bare == "strict-first-party")) {
                filter.strict = NetworkFilter::Strict::SameHost;
            } else if (!negated && (bare == "strict3p" || bare == "strict-third-party")) {
                filter.strict = NetworkFilter::Strict::OtherHost;
            } else if (!negated && (name == "domain" || name == "from" || name == "to") &&
                       option.find('=') != npos) {
                // "domain=" names the page, "to=" the request's own host.
                const bool request = name == "to";
                std::string_view why;
                NetworkFilter::Extra& more = filter.MoreOf();
                if (!ParseDomains(option.substr(option.find('=') + 1), '|',
                                  request ? &more.TargetsOf().to : &more.domains,
                                  request ? &more.TargetsOf().notTo : &more.notDomains, &why,
                                  [&](std::string_view expression, bool no) {
                                      return filter.AddHostExpression(expression, no, request);
                                  }))
                    return Skip(why);
            } else if (!negated && name == "denyallow" && option.find('=') != npos) {
                // Every host but these: "$to=~a|~b", as uBlock Origin reads it.
                std::vector<std::string> allowed;
                std::vector<std::string> negatives;
                std::string_view why;
                if (!ParseDomains(option.substr(option.find('=') + 1), '|', &allowed, &negatives,
                                  &why))
                    return Skip(why);
                if (!negatives.empty() || allowed.empty())
                    return Skip("option $denyallow with no host or a \"~\"");
                NetworkFilter::Extra& more = filter.MoreOf();
                more.TargetsOf().notTo.insert(more.TargetsOf().notTo.end(), allowed.begin(),
                                              allowed.end());
            } else if (!negated && name == "empty") {
                // uBlock Origin's old name for "$redirect=empty".
                if (!redirect.empty())
                    return Skip("option $empty");
                redirect = "redirect";
                redirectValue = "empty";
            } else if (!negated && name == "rewrite" && redirect.empty() &&
                       option.find('=') != npos &&
                       StartsWith(Trim(option.substr(option.find('=') + 1)), "abp-resource:")) {
                // Adblock Plus's stand-ins, which uBlock Origin answers as "$redirect=".
                redirect = "redirect";
                redirectValue = Trim(option.substr(option.find('=') + 1));
            } else if (!negated && name == "match-case") {
                filter.matchCase = true;
            } else if (!negated && name == "important") {
                filter.important = true;
            } else if (!negated &&
                       (name == "elemhide" || name == "ehide" || name == "specifichide" ||
                        name == "shide") &&
                       filter.exception) {
                elementHidingException = true;
            } else if (!negated && (name == "redirect" || name == "redirect-rule") &&
                       redirect.empty()) {
                redirect = name;
                if (option.find('=') != npos)
                    redirectValue = Trim(option.substr(option.find('=') + 1));
            } else if (!negated && (name == "_" || name == "reason")) {
                // Notes for people: nothing to match.
            } else {
                return Skip("option $" + bare);
            }
        }
    }
    // uBlock Origin refuses the line: an exception is never "important".
    if (filter.exception && filter.important)
        return Skip("exception marked $important");
    if (filter.extra) {
        NetworkFilter::Extra& more = filter.MoreOf();
        std::vector<const std::vector<std::string>*> lists = {&more.domains, &more.notDomains};
        if (more.targets)
            lists.insert(lists.end(), {&more.targets->to, &more.targets->notTo});
        for (const auto* list : lists)
            more.entities = more.entities || std::any_of(list->begin(), list->end(), IsEntity);
    }
    if (elementHidingException)
        positive |= kElementHiding;
    if (positive != 0 || negative != 0)
        filter.types = (positive != 0 ? positive : kDefaultTypes) & ~negative;
    if (filter.types == 0)
        return Skip("no type left to match");

    if (regex) {
        if (!filter.SetRegex(pattern.substr(1, pattern.size() - 2)))
            return Skip(kBadRegex);
    } else {
        if (StartsWith(pattern, "||")) {
            filter.anchor = NetworkFilter::Anchor::Host;
            pattern.remove_prefix(2);
        } else if (StartsWith(pattern, "|")) {
            filter.anchor = NetworkFilter::Anchor::Start;
            pattern.remove_prefix(1);
        }
        if (!pattern.empty() && pattern.back() == '|') {
            filter.endAnchor = true;
            pattern.remove_suffix(1);
        }
        std::string p = filter.matchCase ? std::string(pattern) : AsciiLower(pattern);
        // "**" is "*"; a "*" at either end anchors nothing.
        p.erase(
            std::unique(p.begin(), p.end(), [](char a, char b) { return a == '*' && b == '*'; }),
            p.end());
        if (!p.empty() && p.front() == '*') {
            p.erase(0, 1);
            if (filter.anchor != NetworkFilter::Anchor::Host)
                filter.anchor = NetworkFilter::Anchor::None;
        }
        if (!p.empty() && p.back() == '*') {
            p.pop_back();
            filter.endAnchor = false;
        }
        // A plain host name with nothing after it stands for that host and its subdomains, as
        // a hosts file's line does; with options it is text anywhere ("prebid.js$script").
        if (options.empty() && filter.anchor == NetworkFilter::Anchor::None && !filter.endAnchor &&
            IsHostName(p)) {
            filter.anchor = NetworkFilter::Anchor::Host;
            p += '^';
        }
        filter.SetPattern(out_.text.Keep(p));
    }
    // A stand-in applies only to what is blocked: it may name every address.
    const bool standIn = !redirect.empty() && (redirect == "redirect-rule" || filter.exception);
    const bool restricted =
        filter.HasDomains() || filter.party != NetworkFilter::Party::Any || positive != 0;
    if (!regex && filter.Pattern().empty() && !restricted && !standIn)
        return Skip(kMatchesAll);
    // A bare host blocks its pages too, as in the lists' own blockers.
    if (filter.IsHostOnly() && positive == 0 && negative == 0 && !filter.exception &&
        redirect.empty())
        filter.types |= kDocument;

    std::vector<NetworkFilter> parts;
    if (!redirect.empty()) {
        if (redirectValue.empty() && !filter.exception)
            return Skip("option $" + redirect);
        // "noopjs:10": a priority; "%" asks for a data address, the same stand-in here.
        std::string_view token = redirectValue;
        if (!token.empty() && token.front() == '%')
            token.remove_prefix(1);
        int priority = 0;
        if (const std::size_t colon = token.rfind(':'); colon != npos) {
            const std::string_view digits = token.substr(colon + 1);
            const std::string_view number =
                !digits.empty() && digits.front() == '-' ? digits.substr(1) : digits;
            if (!number.empty() && number.size() < 9 &&
                number.find_first_not_of("0123456789") == npos) {
                priority = std::stoi(std::string(digits));
                token = token.substr(0, colon);
            }
        }
        std::string file;
        if (token == "none") {
            file = "none";
        } else if (const auto it = out_.resources.find(std::string(token));
                   it != out_.resources.end()) {
            file = it->second;
        }
        // "$redirect=" is a block and a "$redirect-rule=" in one; a stand-in that is not
        // shipped leaves the block alone.
        if (redirect == "redirect" && !filter.exception)
            parts.push_back(filter.Copy());
        if (!file.empty() || redirectValue.empty()) {
            filter.redirectRule = true;
            NetworkFilter::Extra& more = filter.MoreOf();
            more.redirect = std::move(file);
            more.priority = priority;
            parts.push_back(std::move(filter));
        } else if (parts.empty()) {
            return Skip(kUnknownStandIn);
        }
    } else if (!regex && filter.Pattern().empty() && filter.anchor == NetworkFilter::Anchor::None &&
               filter.extra && filter.extra->domains.size() > 1 &&
               filter.extra->notDomains.empty()) {
        // "*$domain=a.com|b.com" is one rule for each site, as in uBlock Origin: a
        // "$badfilter" for one of them leaves the others.
        std::vector<std::string> sites = std::move(filter.extra->domains);
        filter.extra->domains.clear();
        for (std::string& d : sites) {
            NetworkFilter one = filter.Copy();
            one.extra->domains = {std::move(d)};
            parts.push_back(std::move(one));
        }
    } else {
        parts.push_back(std::move(filter));
    }

    const std::uint32_t lineId = out_.lines++;
    for (NetworkFilter& part : parts) {
        const std::size_t hash = std::hash<std::string>{}(part.Key());
        if (badfilter) {
            out_.badfilters.push_back(hash);
            continue;
        }
        out_.network.push_back(std::move(part));
        out_.networkKeys.push_back(hash);
        out_.networkLines.push_back(lineId);
    }
    if (!badfilter)
        ++out_.taken;
}

} // namespace filters
