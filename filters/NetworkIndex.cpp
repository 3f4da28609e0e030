#include "NetworkIndex.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace filters {

namespace {

constexpr std::size_t npos = std::string_view::npos;
// An address longer than this is looked up by its first tokens only; its host always counts.
constexpr std::size_t kMaxTokens = 2048;

// Rules and addresses must be cut into runs by this same test, or a rule would be filed under a
// token that no address yields. Bytes outside ASCII end a run.
bool IsTokenChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '%' || (c >= 'A' && c <= 'Z');
}

// Each run of token characters in text, as [begin, end), until f returns false.
template <typename F> void ForEachRun(std::string_view text, F f) {
    std::size_t i = 0;
    while (i < text.size()) {
        if (!IsTokenChar(text[i])) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < text.size() && IsTokenChar(text[j]))
            ++j;
        if (!f(i, j))
            return;
        i = j;
    }
}

// The runs of letters and digits an expression must match as whole tokens of an address, found
// the safe way or not at all: outside any group or class, in an expression with no alternative,
// each between two literal separators ("\/ads\/"), or after "^", none of them made optional
// or repeated by what follows.
std::vector<std::size_t> RegexCandidates(std::string_view re) {
    std::vector<std::size_t> out;
    if (re.find('|') != std::string_view::npos)
        return out;
    const auto isSeparator = [](char c) {
        return c == '/' || c == '.' || c == '-' || c == '_' || c == '=' || c == '?' || c == '&' ||
               c == ':' || c == ',' || c == ';' || c == '~' || c == '@' || c == '!' || c == '+';
    };
    const auto isQuantifier = [](char c) { return c == '?' || c == '*' || c == '+' || c == '{'; };
    // What stands before the current position: a literal separator, the address's start (an
    // expression anchored with "^"), or anything else, which may be the middle of a token.
    enum class Before { Start, Separator, Other } before = Before::Other;
    int depth = 0;
    std::size_t i = 0;
    if (!re.empty() && re[0] == '^') {
        before = Before::Start;
        i = 1;
    }
    while (i < re.size()) {
        const char c = re[i];
        if (c == '\\' && i + 1 < re.size()) {
            const char e = re[i + 1];
            before = isSeparator(e) && depth == 0 ? Before::Separator : Before::Other;
            i += 2;
            if (i < re.size() && isQuantifier(re[i]))
                before = Before::Other;
            continue;
        }
        if (c == '(') {
            ++depth;
            before = Before::Other;
            ++i;
            continue;
        }
        if (c == ')') {
            depth = std::max(0, depth - 1);
            before = Before::Other;
            ++i;
            continue;
        }
        if (c == '[') {
            // A class is one character of several: skip it whole.
            std::size_t j = i + 1;
            if (j < re.size() && re[j] == '^')
                ++j;
            if (j < re.size() && re[j] == ']')
                ++j;
            while (j < re.size() && re[j] != ']')
                j += re[j] == '\\' ? 2 : 1;
            i = j + 1;
            before = Before::Other;
            continue;
        }
        if (IsTokenChar(c) && c != '%') {
            std::size_t j = i;
            while (j < re.size() && IsTokenChar(re[j]) && re[j] != '%')
                ++j;
            // After the run: a separator that is there for sure, or nothing can be known.
            bool bounded = false;
            if (j + 1 < re.size() && re[j] == '\\' && isSeparator(re[j + 1]))
                bounded = j + 2 >= re.size() ||
                          (re[j + 2] != '?' && re[j + 2] != '*' && re[j + 2] != '{');
            else if (j < re.size() && isSeparator(re[j]) && re[j] != '.' && re[j] != '?' &&
                     re[j] != '+')
                bounded = j + 1 >= re.size() || !isQuantifier(re[j + 1]);
            if (depth == 0 && before != Before::Other && bounded && j - i >= 2)
                out.push_back(HashOf(AsciiLower(re.substr(i, j - i))));
            before = Before::Other;
            i = j;
            continue;
        }
        before = depth == 0 && isSeparator(c) && c != '.' && c != '?' && c != '+' &&
                         !(i + 1 < re.size() && isQuantifier(re[i + 1]))
                     ? Before::Separator
                     : Before::Other;
        ++i;
    }
    return out;
}

// The runs of a pattern that any address it matches must have as whole tokens: bounded on
// both sides by characters that are not token characters, or by an anchor.
std::vector<std::size_t> Candidates(const NetworkFilter& rule) {
    std::vector<std::size_t> out;
    if (rule.HasRegex())
        return RegexCandidates(rule.RegexPattern());
    const std::string lower = AsciiLower(rule.Pattern());
    const std::string_view p(lower);
    ForEachRun(p, [&](std::size_t i, std::size_t j) {
        const bool startBounded =
            i > 0 ? p[i - 1] != '*' : rule.anchor != NetworkFilter::Anchor::None;
        const bool endBounded = j < p.size() ? p[j] != '*' : rule.endAnchor;
        // "%" runs may be half of an escape in the address; runs of one letter are everywhere.
        if (startBounded && endBounded && j - i >= 2)
            out.push_back(HashOf(p.substr(i, j - i)));
        return true;
    });
    return out;
}

// Whether a rule can match only on pages under the hosts its "domain=" names, and no
// expression that would name more.
bool ForPagesOnly(const NetworkFilter& rule) {
    if (!rule.extra || rule.extra->domains.empty())
        return false;
    if (const auto& t = rule.extra->targets)
        for (const auto& e : t->expressions)
            if (!e.request && !e.negated)
                return false;
    return true;
}

} // namespace

void NetworkIndex::Tokenize(std::string_view lowerUrl, std::vector<std::size_t>* tokens) {
    tokens->clear();
    ForEachRun(lowerUrl, [&](std::size_t i, std::size_t j) {
        // The same minimum length as in Candidates: a higher one here would leave rules filed
        // under shorter tokens unfound.
        if (j - i >= 2)
            tokens->push_back(HashOf(lowerUrl.substr(i, j - i)));
        return tokens->size() < kMaxTokens;
    });
    // Without duplicates a bucket is checked once per request, so ForEach does not report its
    // rules again for a repeated token. The order is now that of the hashes, not of the address.
    std::sort(tokens->begin(), tokens->end());
    tokens->erase(std::unique(tokens->begin(), tokens->end()), tokens->end());
}

void NetworkIndex::Build(std::vector<NetworkFilter> rules) {
    rules_.clear();
    hosts_ = {};
    shapes_.clear();
    byHost_ = {};
    byToken_ = {};
    byPage_ = {};
    pageEntities_ = false;
    untokened_.clear();
    // Every rule's candidate tokens, one after the other: the bare-host rules, most of them,
    // have none.
    std::vector<std::size_t> candidates;
    std::vector<std::uint32_t> candidatesEnd(rules.size(), 0);
    std::unordered_map<std::size_t, std::size_t> frequency;
    std::size_t hostOnly = 0;
    std::size_t bare = 0;
    const auto isBare = [](const NetworkFilter& rule) {
        return rule.IsHostOnly() && !rule.extra && rule.Pattern().size() <= 0xffff;
    };
    for (std::size_t i = 0; i < rules.size(); ++i) {
        if (rules[i].IsHostOnly()) {
            ++hostOnly;
            bare += isBare(rules[i]) ? 1 : 0;
        } else {
            for (const std::size_t t : Candidates(rules[i])) {
                candidates.push_back(t);
                ++frequency[t];
            }
        }
        candidatesEnd[i] = static_cast<std::uint32_t>(candidates.size());
    }
    // A bare host's rule by what it is apart from its host: types, list, party and flags.
    const auto shapeOf = [](const NetworkFilter& r) {
        return std::uint64_t{r.types} | std::uint64_t{r.list} << 32 |
               std::uint64_t{static_cast<std::uint8_t>(r.party)} << 48 |
               std::uint64_t{r.endAnchor} << 56 | std::uint64_t{r.exception} << 57 |
               std::uint64_t{r.important} << 58 | std::uint64_t{r.matchCase} << 59 |
               std::uint64_t{r.redirectRule} << 60 |
               std::uint64_t{static_cast<std::uint8_t>(r.strict)} << 61;
    };
    std::unordered_map<std::uint64_t, std::uint16_t> shapes;
    std::vector<std::pair<std::size_t, std::uint32_t>> byHost;
    std::vector<std::pair<std::size_t, std::uint32_t>> byToken;
    std::vector<std::pair<std::size_t, std::uint32_t>> byPage;
    byHost.reserve(hostOnly);
    hosts_.reserve(bare);
    rules_.reserve(rules.size() - bare);
    for (std::size_t i = 0; i < rules.size(); ++i) {
        NetworkFilter& rule = rules[i];
        const bool host = rule.IsHostOnly();
        auto shape = host && isBare(rule) ? shapes.find(shapeOf(rule)) : shapes.end();
        if (host && isBare(rule) && shape == shapes.end() && shapes_.size() <= 0xffff) {
            shape = shapes.emplace(shapeOf(rule), static_cast<std::uint16_t>(shapes_.size())).first;
            shapes_.push_back(rule.Copy());
            shapes_.back().SetPattern({});
        }
        if (shape != shapes.end()) {
            const std::string_view pattern = rule.Pattern();
            byHost.emplace_back(HashOf(pattern.substr(0, pattern.size() - 1)),
                                kHost | static_cast<std::uint32_t>(hosts_.size()));
            hosts_.push_back(
                {pattern.data(), static_cast<std::uint16_t>(pattern.size()), shape->second});
            continue;
        }
        const auto index = static_cast<std::uint32_t>(rules_.size());
        if (host) {
            const std::string_view pattern = rule.Pattern();
            byHost.emplace_back(HashOf(pattern.substr(0, pattern.size() - 1)), index);
            rules_.push_back(std::move(rule));
            continue;
        }
        const auto begin = candidates.begin() + (i == 0 ? 0 : candidatesEnd[i - 1]);
        const auto end = candidates.begin() + candidatesEnd[i];
        rules_.push_back(std::move(rule));
        if (begin == end) {
            // A rule with no token of its own but the pages it is for ("*$script,domain=a|b")
            // is filed under those pages' hosts, not checked on every request.
            // "example.*" is under the page's host without its public suffix.
            if (ForPagesOnly(rules_.back())) {
                for (const std::string& domain : rules_.back().extra->domains) {
                    const bool entity = domain.size() > 2 && domain.ends_with(".*");
                    pageEntities_ = pageEntities_ || entity;
                    byPage.emplace_back(
                        HashOf(entity ? std::string_view(domain).substr(0, domain.size() - 2)
                                      : std::string_view(domain)),
                        index);
                }
                continue;
            }
            untokened_.push_back(index);
            continue;
        }
        // The rarest token: its bucket is the one checked least in vain.
        const auto best = std::min_element(
            begin, end, [&](std::size_t a, std::size_t b) { return frequency[a] < frequency[b]; });
        byToken.emplace_back(*best, index);
    }
    std::vector<NetworkFilter>().swap(rules);
    candidates = {};
    candidatesEnd = {};
    frequency = {};
    for (auto [from, to] : {std::pair{&byHost, &byHost_}, std::pair{&byToken, &byToken_},
                            std::pair{&byPage, &byPage_}}) {
        std::stable_sort(from->begin(), from->end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        to->keys.reserve(from->size());
        to->rules.reserve(from->size());
        for (const auto& [key, rule] : *from) {
            to->keys.push_back(key);
            to->rules.push_back(rule);
        }
        *from = {};
    }
    hosts_.shrink_to_fit();
    rules_.shrink_to_fit();
    shapes_.shrink_to_fit();
    untokened_.shrink_to_fit();
}

template <typename Pass, typename Found>
const NetworkFilter* NetworkIndex::Try(std::uint32_t rule, const RequestView& request,
                                       const Pass& pass, const Found& found) const {
    // The match comes after pass, so a rule that pass turns down costs no pattern work, and found
    // sees only rules that match.
    if ((rule & kHost) == 0) {
        const NetworkFilter& r = rules_[rule];
        return pass(r) && r.Matches(request) && found(r) ? &r : nullptr;
    }
    // The marker bit is cleared to get the position: 0x80000005 is hosts_[5].
    const HostRule& host = hosts_[rule & ~kHost];
    const NetworkFilter& shape = shapes_[host.shape];
    return pass(shape) && shape.Matches(request, {host.pattern, host.size}) && found(shape)
               ? &shape
               : nullptr;
}

template <typename Pass, typename Found>
const NetworkFilter* NetworkIndex::Check(const Entries& entries, std::size_t key,
                                         const RequestView& request, const Pass& pass,
                                         const Found& found) const {
    const auto begin = entries.keys.begin();
    const auto end = entries.keys.end();
    // Equal keys lie side by side, and a key's position is also its rule's position in
    // entries.rules. An absent key ends the loop at once.
    for (auto it = std::lower_bound(begin, end, key); it != end && *it == key; ++it)
        if (const NetworkFilter* r =
                Try(entries.rules[static_cast<std::size_t>(it - begin)], request, pass, found))
            return r;
    return nullptr;
}

template <typename Pass, typename Found>
const NetworkFilter* NetworkIndex::Visit(const RequestView& request, const Pass& pass,
                                         const Found& found) const {
    if (!byHost_.keys.empty()) {
        // The host and each domain above it: "a.b.example.com", "b.example.com", ...
        std::string_view host = request.host;
        while (!host.empty()) {
            if (const NetworkFilter* r = Check(byHost_, HashOf(host), request, pass, found))
                return r;
            const std::size_t dot = host.find('.');
            if (dot == npos)
                break;
            host.remove_prefix(dot + 1);
        }
    }
    thread_local std::vector<std::size_t> tokens;
    Tokenize(request.lowerUrl, &tokens);
    for (const std::size_t t : tokens)
        if (const NetworkFilter* r = Check(byToken_, t, request, pass, found))
            return r;
    if (!byPage_.keys.empty()) {
        // The page's host and each domain above it, as for the request's own host; then the
        // same without its public suffix.
        for (const bool bare : {false, true}) {
            if (bare && !pageEntities_)
                break;
            std::string_view page = bare ? request.Bare(false) : request.sourceHost;
            while (!page.empty()) {
                if (const NetworkFilter* r = Check(byPage_, HashOf(page), request, pass, found))
                    return r;
                const std::size_t dot = page.find('.');
                if (dot == npos)
                    break;
                page.remove_prefix(dot + 1);
            }
        }
    }
    for (const std::uint32_t i : untokened_)
        if (const NetworkFilter* r = Try(i, request, pass, found))
            return r;
    return nullptr;
}

const NetworkFilter*
NetworkIndex::Find(const RequestView& request,
                   const std::function<bool(const NetworkFilter&)>& accept) const {
    // The accept function runs before the match, so it also sees rules that do not match the
    // request. It must not be empty, as calling an empty std::function throws.
    return Visit(request, accept, [](const NetworkFilter&) { return true; });
}

// The answer of f is turned round: true makes Try return null, so the search goes on, while false
// counts as found and ends it.
void NetworkIndex::ForEach(const RequestView& request,
                           const std::function<bool(const NetworkFilter&)>& f) const {
    (void)Visit(
        request, [](const NetworkFilter&) { return true; },
        [&](const NetworkFilter& rule) { return !f(rule); });
}

std::size_t NetworkIndex::MemoryBytes() const {
    std::size_t bytes = (rules_.capacity() + shapes_.capacity()) * sizeof(NetworkFilter) +
                        hosts_.capacity() * sizeof(HostRule);
    for (const NetworkFilter& r : rules_) {
        if (!r.extra)
            continue;
        bytes += sizeof(NetworkFilter::Extra);
        for (const auto* list : {&r.extra->domains, &r.extra->notDomains}) {
            bytes += list->capacity() * sizeof(std::string);
            for (const std::string& d : *list)
                if (d.capacity() > 15)
                    bytes += d.capacity() + 1;
        }
        if (const auto& t = r.extra->targets) {
            bytes += sizeof(*t) + (t->to.capacity() + t->notTo.capacity()) * sizeof(std::string);
            bytes += t->expressions.size() * 4096; // as for a rule's own expression
        }
        if (r.extra->redirect.capacity() > 15)
            bytes += r.extra->redirect.capacity() + 1;
        if (r.extra->regex)
            bytes += 4096; // an estimate: RE2 keeps its program and a lazily built DFA
    }
    for (const Entries* entries : {&byHost_, &byToken_, &byPage_})
        bytes += entries->keys.capacity() * sizeof(std::size_t) +
                 entries->rules.capacity() * sizeof(std::uint32_t);
    bytes += untokened_.capacity() * sizeof(std::uint32_t);
    return bytes;
}

} // namespace filters
