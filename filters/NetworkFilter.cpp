#include "NetworkFilter.h"

#include "BacktrackingRegex.h"
#include "Domains.h"

#include <re2/re2.h>

#include <algorithm>
#include <functional>

namespace filters {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// "^": anything but a letter, a digit or one of _ - . %
bool IsSeparator(char c) {
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9'))
        return false;
    return c != '_' && c != '-' && c != '.' && c != '%';
}

// Where part ends when it matches text at i, or npos. A "^" also matches the end of the text,
// when nothing but more "^" follow it.
std::size_t PartEnd(std::string_view part, std::string_view text, std::size_t i) {
    std::size_t j = i;
    for (std::size_t k = 0; k < part.size(); ++k) {
        const char c = part[k];
        if (j == text.size()) {
            if (part.find_first_not_of('^', k) != npos)
                return npos;
            return j;
        }
        if (c == '^' ? !IsSeparator(text[j]) : text[j] != c)
            return npos;
        ++j;
    }
    return j;
}

// The first place at or after from where part matches, and where it ends there.
bool FindPart(std::string_view part, std::string_view text, std::size_t from, std::size_t* begin,
              std::size_t* end) {
    // Jump straight to where the literal text before the first "^" occurs.
    const std::string_view lead = part.substr(0, part.find('^'));
    for (std::size_t i = from; i <= text.size();) {
        if (!lead.empty()) {
            i = text.find(lead, i);
            if (i == npos)
                return false;
        }
        const std::size_t e = PartEnd(part, text, i);
        if (e != npos) {
            *begin = i;
            *end = e;
            return true;
        }
        ++i;
    }
    return false;
}

// The parts after the first, each somewhere after the one before; the last at the end if
// endAnchor. Leftmost is always best: it leaves the most room for what follows.
bool MatchRest(std::string_view pattern, std::string_view text, std::size_t from, bool endAnchor) {
    std::size_t at = from;
    while (true) {
        const std::size_t star = pattern.find('*');
        const std::string_view part = pattern.substr(0, star);
        if (star == npos) {
            if (!endAnchor) {
                std::size_t b = 0;
                std::size_t e = 0;
                return part.empty() || FindPart(part, text, at, &b, &e);
            }
            // Anchored at the end: the part's last characters end the text, a trailing "^"
            // matching the end itself.
            const std::size_t last = part.find_last_not_of('^');
            const std::size_t carets = last == npos ? part.size() : part.size() - last - 1;
            for (std::size_t drop = 0; drop <= carets; ++drop) {
                const std::size_t length = part.size() - drop;
                if (length > text.size() || text.size() - length < at)
                    continue;
                if (PartEnd(part, text, text.size() - length) == text.size())
                    return true;
            }
            return part.empty();
        }
        if (!part.empty()) {
            std::size_t b = 0;
            std::size_t e = 0;
            if (!FindPart(part, text, at, &b, &e))
                return false;
            at = e;
        }
        pattern.remove_prefix(star + 1);
    }
}

} // namespace

NetworkFilter::NetworkFilter() = default;
NetworkFilter::~NetworkFilter() = default;
NetworkFilter::NetworkFilter(NetworkFilter&&) noexcept = default;
NetworkFilter& NetworkFilter::operator=(NetworkFilter&&) noexcept = default;

void NetworkFilter::SetPattern(std::string_view kept) {
    pattern_ = kept.empty() ? "" : kept.data();
    patternSize_ = static_cast<std::uint32_t>(kept.size());
}

NetworkFilter::Extra::Targets& NetworkFilter::Extra::TargetsOf() {
    if (!targets)
        targets = std::make_unique<Targets>();
    return *targets;
}

NetworkFilter::Extra& NetworkFilter::MoreOf() {
    if (!extra)
        extra = std::make_unique<Extra>();
    return *extra;
}

namespace {

const std::vector<NetworkFilter::Extra::HostExpression>& Expressions() {
    static const std::vector<NetworkFilter::Extra::HostExpression> none;
    return none;
}

} // namespace

bool IsSameOrSubdomain(std::string_view host, std::string_view domain) {
    if (host.size() < domain.size() || domain.empty())
        return false;
    if (host.compare(host.size() - domain.size(), domain.size(), domain) != 0)
        return false;
    return host.size() == domain.size() || host[host.size() - domain.size() - 1] == '.';
}

bool IsEntity(std::string_view domain) {
    return domain.size() > 2 && domain.substr(domain.size() - 2) == ".*";
}

std::size_t DomainCover(std::string_view host, std::string_view bare, std::string_view domain) {
    if (!IsEntity(domain))
        return IsSameOrSubdomain(host, domain) ? domain.size() : 0;
    const std::string_view name = domain.substr(0, domain.size() - 2);
    if (bare.empty() || !IsSameOrSubdomain(bare, name))
        return 0;
    return name.size() + (host.size() - bare.size());
}

std::string AsciiLower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::size_t HashOf(std::string_view s) {
    return std::hash<std::string_view>{}(s);
}

bool NetworkFilter::IsHostOnly() const {
    const std::string_view pattern = Pattern();
    if (anchor != Anchor::Host || HasRegex() || pattern.size() < 2 || pattern.back() != '^')
        return false;
    const std::string_view host = pattern.substr(0, pattern.size() - 1);
    return host.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789.-_") == npos &&
           host.front() != '.';
}

bool NetworkFilter::SetRegex(std::string_view expression) {
    RE2::Options options;
    options.set_log_errors(false);
    options.set_case_sensitive(matchCase);
    // Rules are small; the cap keeps a pathological one from holding on to memory.
    options.set_max_mem(1 << 20);
    auto compiled =
        std::make_unique<RE2>(re2::StringPiece(expression.data(), expression.size()), options);
    if (compiled->ok()) {
        MoreOf().regex = std::move(compiled);
        return true;
    }
    // Linear time where RE2 can; the rest, a few dozen lines, under PCRE2's caps.
    auto backtracking = BacktrackingRegex::Compile(expression, matchCase);
    if (!backtracking)
        return false;
    MoreOf().backtracking = std::move(backtracking);
    return true;
}

std::string NetworkFilter::RegexPattern() const {
    if (!extra)
        return {};
    if (extra->regex)
        return extra->regex->pattern();
    return extra->backtracking ? extra->backtracking->pattern() : std::string();
}

bool NetworkFilter::AddHostExpression(std::string_view expression, bool negated, bool request) {
    RE2::Options options;
    options.set_log_errors(false);
    options.set_case_sensitive(false);
    options.set_max_mem(1 << 20);
    auto compiled =
        std::make_unique<RE2>(re2::StringPiece(expression.data(), expression.size()), options);
    if (!compiled->ok())
        return false;
    MoreOf().TargetsOf().expressions.push_back({std::move(compiled), negated, request});
    return true;
}

NetworkFilter NetworkFilter::Copy() const {
    NetworkFilter c;
    c.pattern_ = pattern_;
    c.patternSize_ = patternSize_;
    c.anchor = anchor;
    c.endAnchor = endAnchor;
    c.exception = exception;
    c.important = important;
    c.matchCase = matchCase;
    c.party = party;
    c.strict = strict;
    c.types = types;
    c.list = list;
    c.redirectRule = redirectRule;
    if (extra) {
        Extra& more = c.MoreOf();
        more.domains = extra->domains;
        more.notDomains = extra->notDomains;
        if (extra->targets) {
            more.TargetsOf().to = extra->targets->to;
            more.targets->notTo = extra->targets->notTo;
            for (const Extra::HostExpression& e : extra->targets->expressions)
                c.AddHostExpression(e.regex->pattern(), e.negated, e.request);
        }
        more.entities = extra->entities;
        more.redirect = extra->redirect;
        more.priority = extra->priority;
        if (HasRegex())
            c.SetRegex(RegexPattern());
    }
    return c;
}

std::string NetworkFilter::Key() const {
    std::string key;
    key += exception ? '@' : '-';
    key += static_cast<char>('0' + static_cast<int>(anchor));
    key += endAnchor ? '|' : '-';
    key += important ? '!' : '-';
    key += matchCase ? 'c' : '-';
    key += static_cast<char>('0' + static_cast<int>(party));
    key += static_cast<char>('0' + static_cast<int>(strict));
    key += std::to_string(types);
    // Appended piece by piece: GCC 12's -Wrestrict misreads "literal" + string at -O2.
    if (HasRegex()) {
        key += " /";
        key += RegexPattern();
        key += '/';
    } else {
        key += ' ';
        key += Pattern();
    }
    if (!extra)
        return key;
    static const std::vector<std::string> none;
    const Extra::Targets* t = extra->targets.get();
    const std::vector<std::string>* lists[] = {&extra->domains, &extra->notDomains,
                                               t ? &t->to : &none, t ? &t->notTo : &none};
    for (const std::vector<std::string>* list : lists) {
        std::vector<std::string> sorted = *list;
        std::sort(sorted.begin(), sorted.end());
        key += " ";
        for (const std::string& d : sorted) {
            key += d;
            key += '|';
        }
    }
    std::vector<std::string> expressions;
    for (const Extra::HostExpression& e : t ? t->expressions : Expressions())
        expressions.push_back(std::string(e.request ? ">" : "<") + (e.negated ? "~" : "") +
                              e.regex->pattern());
    std::sort(expressions.begin(), expressions.end());
    for (const std::string& e : expressions)
        key += " /" + e + "/";
    if (redirectRule)
        key += " >" + extra->redirect + ":" + std::to_string(extra->priority);
    return key;
}

bool NetworkFilter::MatchesAddress(const RequestView& request) const {
    return MatchesPattern(request, Pattern());
}

bool NetworkFilter::MatchesPattern(const RequestView& request, std::string_view pattern) const {
    const std::string_view whole = pattern;
    const std::string_view text = matchCase ? request.url : request.lowerUrl;
    if (HasRegex())
        return extra->regex
                   ? RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), *extra->regex)
                   : extra->backtracking->PartialMatch(text);

    const std::size_t star = whole.find('*');
    const std::string_view first = whole.substr(0, star);
    const std::string_view rest = star == npos ? std::string_view() : whole.substr(star + 1);
    const bool onePart = star == npos;

    auto matchFirstAt = [&](std::size_t i) {
        const std::size_t e = PartEnd(first, text, i);
        if (e == npos)
            return false;
        if (onePart)
            return !endAnchor || e == text.size();
        return MatchRest(rest, text, e, endAnchor);
    };

    switch (anchor) {
    case Anchor::Start:
        return matchFirstAt(0);
    case Anchor::Host: {
        // At the start of the host or of any of its labels; a pattern that starts with a dot,
        // as "||*.example.com^" does, at any dot of the host: below that domain only.
        const bool atDots = !first.empty() && first.front() == '.';
        for (std::size_t i = request.hostBegin; i < request.hostEnd; ++i)
            if ((atDots ? text[i] == '.' : i == request.hostBegin || text[i - 1] == '.') &&
                matchFirstAt(i))
                return true;
        return false;
    }
    case Anchor::None:
        break;
    }
    if (first.empty())
        return MatchRest(rest, text, 0, endAnchor);
    if (onePart && !endAnchor) {
        std::size_t b = 0;
        std::size_t e = 0;
        return FindPart(first, text, 0, &b, &e);
    }
    // The first part may occur more than once, and only a later one may leave the rest its
    // match: each is tried, as long as the rest can still be found after it.
    std::size_t from = 0;
    std::size_t b = 0;
    std::size_t e = 0;
    while (FindPart(first, text, from, &b, &e)) {
        if (onePart ? e == text.size() : MatchRest(rest, text, e, endAnchor))
            return true;
        // With "*" after it, the leftmost match is best: any later one leaves less room.
        if (!onePart)
            return false;
        from = b + 1;
    }
    return false;
}

std::string_view RequestView::Bare(bool ofRequest) const {
    const int i = ofRequest ? 1 : 0;
    if (!bareKnown_[i]) {
        bare_[i] = Domains::System().WithoutSuffix(ofRequest ? host : sourceHost);
        bareKnown_[i] = true;
    }
    return bare_[i];
}

bool NetworkFilter::Covers(const RequestView& view, bool request) const {
    const std::string_view host = request ? view.host : view.sourceHost;
    static const std::vector<std::string> none;
    const Extra::Targets* t = extra->targets.get();
    const std::vector<std::string>& domains = request ? (t ? t->to : none) : extra->domains;
    const std::vector<std::string>& notDomains =
        request ? (t ? t->notTo : none) : extra->notDomains;
    const std::vector<Extra::HostExpression>& expressions = t ? t->expressions : Expressions();
    bool anyExpression = false;
    for (const Extra::HostExpression& e : expressions)
        anyExpression = anyExpression || (e.request == request && !e.negated);
    if (domains.empty() && notDomains.empty() && expressions.empty())
        return true;
    const std::string_view bare = extra->entities ? view.Bare(request) : std::string_view();
    // The most specific name decides: "domain=example.com|~shop.example.com".
    std::size_t best = 0;
    bool included = domains.empty() && !anyExpression;
    for (const std::string& d : domains)
        if (const std::size_t n = DomainCover(host, bare, d); n > 0 && n >= best) {
            best = n;
            included = true;
        }
    for (const std::string& d : notDomains)
        if (const std::size_t n = DomainCover(host, bare, d); n > 0 && n >= best) {
            best = n;
            included = false;
        }
    // An expression that matches names the whole host: nothing is more specific.
    for (const Extra::HostExpression& e : expressions)
        if (e.request == request &&
            RE2::PartialMatch(re2::StringPiece(host.data(), host.size()), *e.regex)) {
            if (e.negated)
                return false;
            included = true;
        }
    return included;
}

bool NetworkFilter::MatchesOptions(const RequestView& request) const {
    if ((types & request.type) == 0)
        return false;
    if (party == Party::First && request.thirdParty)
        return false;
    if (party == Party::Third && !request.thirdParty)
        return false;
    // As for party: no page is the request's own.
    if (strict != Strict::Any &&
        (request.sourceHost.empty() || request.host == request.sourceHost) !=
            (strict == Strict::SameHost))
        return false;
    if (HasDomains() && (!Covers(request, false) || !Covers(request, true)))
        return false;
    return true;
}

bool NetworkFilter::Matches(const RequestView& request) const {
    return MatchesOptions(request) && MatchesAddress(request);
}

bool NetworkFilter::Matches(const RequestView& request, std::string_view pattern) const {
    return MatchesOptions(request) && MatchesPattern(request, pattern);
}

} // namespace filters
