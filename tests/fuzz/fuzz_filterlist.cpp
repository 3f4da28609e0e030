// libFuzzer target: any bytes as a filter list, then each of its lines as an address and a page.
// Whatever the list says, the matcher answers, names a list it has, names a stand-in only for
// what it blocks, only one that is shipped and never for a page, answers a host with a trailing
// dot ("example.com.", the page's or the request's) as it answers the host, and its style sheet
// holds
// only whole hiding rules: no selector can end one and start another, nor leave a bracket or a
// string open for the rules after it. Its header, as a fetched copy's is read before it is
// trusted, gives a lifetime in bounds and dates of the calendar.
#include "filters/FilterEngine.h"
#include "filters/ListHeader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

namespace {

void Fail(std::string_view what, std::string_view detail) {
    std::cerr << what << ": " << detail << '\n';
    std::abort();
}

// Whether a selector leaves the CSS tokenizer where it found it: every bracket and parenthesis
// closed in order, every string ended, no escape left to take the rule's own "{".
bool ClosesAll(std::string_view selector) {
    std::string open;
    char quote = 0;
    for (std::size_t i = 0; i < selector.size(); ++i) {
        const char c = selector[i];
        if (c == '\n' || c == '\r' || c == '\f')
            return false;
        if (c == '\\') {
            if (i + 1 == selector.size() || selector[i + 1] == '\n' || selector[i + 1] == '\r' ||
                selector[i + 1] == '\f')
                return false;
            ++i;
        } else if (quote != 0) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '[') {
            open += ']';
        } else if (c == '(') {
            open += ')';
        } else if (c == ']' || c == ')') {
            if (open.empty() || open.back() != c)
                return false;
            open.pop_back();
        }
    }
    return quote == 0 && open.empty();
}

void CheckStyleSheet(const std::string& css) {
    std::string_view rest(css);
    static constexpr std::string_view kRule = "{display:none!important}";
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        if (end == std::string_view::npos)
            Fail("style sheet does not end its last line", css);
        const std::string_view line = rest.substr(0, end);
        if (line.size() <= kRule.size() || line.substr(line.size() - kRule.size()) != kRule ||
            line.find_first_of("{}") != line.size() - kRule.size())
            Fail("not one hiding rule", line);
        if (!ClosesAll(line.substr(0, line.size() - kRule.size())))
            Fail("selector leaves a bracket, parenthesis or string open", line);
        rest.remove_prefix(end + 1);
    }
}

// 1990-01-01 to 9999-12-31 23:59:60, the years a date is read in.
constexpr std::int64_t kFirstDate = 631152000;
constexpr std::int64_t kLastDate = 253402300800;

void CheckHeader(std::string_view text) {
    const filters::ListHeader header = filters::ListHeader::Parse(text);
    if (!header.title.empty() && !header.isList)
        Fail("a title but no list", header.title);
    const std::int64_t lifetime = header.Lifetime();
    if (lifetime < filters::ListHeader::kShortestLifetime ||
        lifetime > filters::ListHeader::kLongestLifetime)
        Fail("lifetime out of bounds", std::to_string(lifetime));
    if (header.dated != 0 && (header.dated < kFirstDate || header.dated > kLastDate))
        Fail("header date out of the calendar", std::to_string(header.dated));
    const filters::ListHeader again = filters::ListHeader::Parse(text);
    if (again.isList != header.isList || again.title != header.title ||
        again.expires != header.expires || again.dated != header.dated)
        Fail("header read two ways", text.substr(0, 200));
}

void CheckDate(std::string_view line) {
    // Dates are read with their zone: a day either side of the calendar's bounds.
    const auto date = filters::ListHeader::ParseDate(line);
    if (date && (*date < kFirstDate - 86400 || *date > kLastDate + 86400))
        Fail("date out of the calendar", line);
}

// The address with a dot after its host, as DNS takes it for the same host; empty if it has
// no host to add one to.
std::string Dotted(const std::string& url) {
    std::size_t b = 0;
    std::size_t e = 0;
    if (!filters::FilterEngine::HostOf(url, &b, &e) || url[e - 1] == '.')
        return {};
    return url.substr(0, e) + "." + url.substr(e);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CheckHeader(text);
    filters::FilterEngine engine;
    engine.SetResources("noopjs\tnoop.js\nnoop.js\tnoop.js\n1x1.gif\t1x1.gif\nempty\tnoop.js\n"
                        "abp-resource:blank-js\tnoop.js\n");
    engine.AddList("fuzz", text);
    engine.Build();
    std::string_view rest = text;
    int lines = 0;
    while (!rest.empty() && lines++ < 64) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        CheckDate(line);
        for (const std::string& url : {std::string(line), "http://" + std::string(line)}) {
            // A page of a plain site, and one "site.*" rules name, under a two-part suffix.
            for (const char* page : {"http://site.example/", "https://www.site.co.uk/"})
                for (const std::uint32_t type :
                     {filters::kScript, filters::kImage, filters::kDocument, filters::kPopup}) {
                    const auto verdict = engine.Match(url, page, type);
                    if (verdict.blocked != (verdict.list == 0))
                        Fail("verdict names no list of the engine's", url);
                    if (!verdict.redirect.empty() &&
                        (!verdict.blocked || (type & (filters::kDocument | filters::kPopup)) ||
                         (verdict.redirect != "noop.js" && verdict.redirect != "1x1.gif")))
                        Fail("a stand-in where none may be", url + " " + verdict.redirect);
                    for (const auto& [u, p] : {std::pair{Dotted(url), std::string(page)},
                                               std::pair{url, Dotted(page)}}) {
                        if (u.empty())
                            continue;
                        const auto dotted = engine.Match(u, p, type);
                        if (dotted.blocked != verdict.blocked ||
                            dotted.redirect != verdict.redirect) {
                            std::string said = u;
                            said += " on ";
                            said += p;
                            Fail("a trailing dot answered otherwise", said);
                        }
                    }
                }
            if (const std::string u = Dotted(url);
                !u.empty() && engine.HidingStyleSheet(u) != engine.HidingStyleSheet(url))
                Fail("a trailing dot hidden otherwise", u);
            CheckStyleSheet(engine.HidingStyleSheet(url));
        }
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    return 0;
}
