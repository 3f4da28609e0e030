#include "NetworkIndex.h"

#include <algorithm>
#include <string_view>

namespace filters {

namespace {

constexpr std::size_t npos = std::string_view::npos;
// An address longer than this is looked up by its first tokens only; its host always counts.
constexpr std::size_t kMaxTokens = 2048;

bool IsTokenChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '%' || (c >= 'A' && c <= 'Z');
}

std::size_t Hash(std::string_view s) {
    return std::hash<std::string_view>{}(s);
}

// The runs of a pattern that any address it matches must have as whole tokens: bounded on
// both sides by characters that are not token characters, or by an anchor.
std::vector<std::size_t> Candidates(const NetworkFilter& rule) {
    std::vector<std::size_t> out;
    if (rule.regex)
        return out;
    std::string lower(rule.pattern);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    const std::string_view p(lower);
    std::size_t i = 0;
    while (i < p.size()) {
        if (!IsTokenChar(p[i])) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < p.size() && IsTokenChar(p[j]))
            ++j;
        const bool startBounded =
            i > 0 ? p[i - 1] != '*' : rule.anchor != NetworkFilter::Anchor::None;
        const bool endBounded = j < p.size() ? p[j] != '*' : rule.endAnchor;
        // "%" runs may be half of an escape in the address; runs of one letter are everywhere.
        if (startBounded && endBounded && j - i >= 2)
            out.push_back(Hash(p.substr(i, j - i)));
        i = j;
    }
    return out;
}

} // namespace

void NetworkIndex::Tokenize(std::string_view lowerUrl, std::vector<std::size_t>* tokens) {
    tokens->clear();
    std::size_t i = 0;
    while (i < lowerUrl.size() && tokens->size() < kMaxTokens) {
        if (!IsTokenChar(lowerUrl[i])) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < lowerUrl.size() && IsTokenChar(lowerUrl[j]))
            ++j;
        if (j - i >= 2)
            tokens->push_back(Hash(lowerUrl.substr(i, j - i)));
        i = j;
    }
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
            byHost_[Hash(host)].push_back(index);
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
        byToken_[*best].push_back(index);
    }
}

const NetworkFilter*
NetworkIndex::Find(const RequestView& request,
                   const std::function<bool(const NetworkFilter&)>& accept) const {
    auto check = [&](const std::vector<std::uint32_t>& bucket) -> const NetworkFilter* {
        for (const std::uint32_t i : bucket) {
            const NetworkFilter& rule = rules_[i];
            if (accept(rule) && rule.Matches(request))
                return &rule;
        }
        return nullptr;
    };
    if (!byHost_.empty()) {
        // The host and each domain above it: "a.b.example.com", "b.example.com", ...
        std::string_view host = request.host;
        while (!host.empty()) {
            const auto it = byHost_.find(Hash(host));
            if (it != byHost_.end())
                if (const NetworkFilter* found = check(it->second))
                    return found;
            const std::size_t dot = host.find('.');
            if (dot == npos)
                break;
            host.remove_prefix(dot + 1);
        }
    }
    thread_local std::vector<std::size_t> tokens;
    Tokenize(request.lowerUrl, &tokens);
    for (const std::size_t t : tokens) {
        const auto it = byToken_.find(t);
        if (it != byToken_.end())
            if (const NetworkFilter* found = check(it->second))
                return found;
    }
    return check(untokened_);
}

std::size_t NetworkIndex::MemoryBytes() const {
    std::size_t bytes = rules_.capacity() * sizeof(NetworkFilter);
    for (const NetworkFilter& r : rules_) {
        if (r.pattern.capacity() > 15)
            bytes += r.pattern.capacity() + 1;
        for (const auto* list : {&r.domains, &r.notDomains}) {
            bytes += list->capacity() * sizeof(std::string);
            for (const std::string& d : *list)
                if (d.capacity() > 15)
                    bytes += d.capacity() + 1;
        }
        if (r.regex)
            bytes += 4096; // an estimate: RE2 keeps its program and a lazily built DFA
    }
    for (const auto* map : {&byHost_, &byToken_}) {
        bytes += map->bucket_count() * sizeof(void*);
        for (const auto& [key, bucket] : *map)
            bytes += sizeof(key) + sizeof(std::vector<std::uint32_t>) + 2 * sizeof(void*) +
                     bucket.capacity() * sizeof(std::uint32_t);
    }
    bytes += untokened_.capacity() * sizeof(std::uint32_t);
    return bytes;
}

} // namespace filters
