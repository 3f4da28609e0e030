#include "NetworkIndex.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace filters {

namespace {

constexpr std::size_t npos = std::string_view::npos;
// An address longer than this is looked up by its first tokens only; its host always counts.
constexpr std::size_t kMaxTokens = 2048;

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

// The runs of a pattern that any address it matches must have as whole tokens: bounded on
// both sides by characters that are not token characters, or by an anchor.
std::vector<std::size_t> Candidates(const NetworkFilter& rule) {
    std::vector<std::size_t> out;
    if (rule.HasRegex())
        return out;
    const std::string lower = AsciiLower(rule.pattern);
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

} // namespace

void NetworkIndex::Tokenize(std::string_view lowerUrl, std::vector<std::size_t>* tokens) {
    tokens->clear();
    ForEachRun(lowerUrl, [&](std::size_t i, std::size_t j) {
        if (j - i >= 2)
            tokens->push_back(HashOf(lowerUrl.substr(i, j - i)));
        return tokens->size() < kMaxTokens;
    });
    std::sort(tokens->begin(), tokens->end());
    tokens->erase(std::unique(tokens->begin(), tokens->end()), tokens->end());
}

void NetworkIndex::Build(std::vector<NetworkFilter> rules) {
    rules_ = std::move(rules);
    byHost_.clear();
    byToken_.clear();
    untokened_.clear();
    std::vector<std::vector<std::size_t>> candidates(rules_.size());
    std::unordered_map<std::size_t, std::size_t> frequency;
    for (std::size_t i = 0; i < rules_.size(); ++i) {
        if (rules_[i].IsHostOnly())
            continue;
        candidates[i] = Candidates(rules_[i]);
        for (const std::size_t t : candidates[i])
            ++frequency[t];
    }
    for (std::size_t i = 0; i < rules_.size(); ++i) {
        const auto index = static_cast<std::uint32_t>(i);
        const NetworkFilter& rule = rules_[i];
        if (rule.IsHostOnly()) {
            const std::string_view host(rule.pattern.data(), rule.pattern.size() - 1);
            byHost_.push_back({HashOf(host), index});
            continue;
        }
        if (candidates[i].empty()) {
            untokened_.push_back(index);
            continue;
        }
        // The rarest token: its bucket is the one checked least in vain.
        const auto best = std::min_element(
            candidates[i].begin(), candidates[i].end(),
            [&](std::size_t a, std::size_t b) { return frequency[a] < frequency[b]; });
        byToken_.push_back({*best, index});
    }
    for (Entries* entries : {&byHost_, &byToken_}) {
        std::stable_sort(entries->begin(), entries->end(),
                         [](const Entry& a, const Entry& b) { return a.key < b.key; });
        entries->shrink_to_fit();
    }
    untokened_.shrink_to_fit();
}

const NetworkFilter*
NetworkIndex::Check(const Entries& entries, std::size_t key, const RequestView& request,
                    const std::function<bool(const NetworkFilter&)>& accept) const {
    auto it = std::lower_bound(entries.begin(), entries.end(), key,
                               [](const Entry& e, std::size_t k) { return e.key < k; });
    for (; it != entries.end() && it->key == key; ++it) {
        const NetworkFilter& rule = rules_[it->rule];
        if (accept(rule) && rule.Matches(request))
            return &rule;
    }
    return nullptr;
}

const NetworkFilter*
NetworkIndex::Find(const RequestView& request,
                   const std::function<bool(const NetworkFilter&)>& accept) const {
    if (!byHost_.empty()) {
        // The host and each domain above it: "a.b.example.com", "b.example.com", ...
        std::string_view host = request.host;
        while (!host.empty()) {
            if (const NetworkFilter* found = Check(byHost_, HashOf(host), request, accept))
                return found;
            const std::size_t dot = host.find('.');
            if (dot == npos)
                break;
            host.remove_prefix(dot + 1);
        }
    }
    thread_local std::vector<std::size_t> tokens;
    Tokenize(request.lowerUrl, &tokens);
    for (const std::size_t t : tokens)
        if (const NetworkFilter* found = Check(byToken_, t, request, accept))
            return found;
    for (const std::uint32_t i : untokened_) {
        const NetworkFilter& rule = rules_[i];
        if (accept(rule) && rule.Matches(request))
            return &rule;
    }
    return nullptr;
}

void NetworkIndex::ForEach(const RequestView& request,
                           const std::function<bool(const NetworkFilter&)>& f) const {
    // Find's accept sees every candidate first; the ones that match are passed on from there.
    (void)Find(request,
               [&](const NetworkFilter& rule) { return rule.Matches(request) && !f(rule); });
}

std::size_t NetworkIndex::MemoryBytes() const {
    std::size_t bytes = rules_.capacity() * sizeof(NetworkFilter);
    for (const NetworkFilter& r : rules_) {
        if (r.pattern.capacity() > 15)
            bytes += r.pattern.capacity() + 1;
        if (!r.extra)
            continue;
        bytes += sizeof(NetworkFilter::Extra);
        for (const auto* list : {&r.extra->domains, &r.extra->notDomains}) {
            bytes += list->capacity() * sizeof(std::string);
            for (const std::string& d : *list)
                if (d.capacity() > 15)
                    bytes += d.capacity() + 1;
        }
        if (r.extra->redirect.capacity() > 15)
            bytes += r.extra->redirect.capacity() + 1;
        if (r.extra->regex)
            bytes += 4096; // an estimate: RE2 keeps its program and a lazily built DFA
    }
    bytes += (byHost_.capacity() + byToken_.capacity()) * sizeof(Entry);
    bytes += untokened_.capacity() * sizeof(std::uint32_t);
    return bytes;
}

} // namespace filters
