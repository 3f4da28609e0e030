#include "ElementHiding.h"

#include "Domains.h"

#include <algorithm>
#include <functional>

namespace filters {

namespace {

// host itself, then each domain above it.
template <typename F> void ForEachDomain(std::string_view host, F f) {
    while (!host.empty()) {
        f(host);
        const std::size_t dot = host.find('.');
        if (dot == std::string_view::npos)
            return;
        host.remove_prefix(dot + 1);
    }
}

} // namespace

void ElementHiding::Build(std::vector<HidingRule> rules) {
    rules_.clear();
    byDomain_.clear();
    everywhere_.clear();
    unhidden_.clear();
    unhiddenSelectors_.clear();
    exceptionCount_ = 0;
    entities_ = false;
    for (HidingRule& r : rules) {
        for (const auto* list : {&r.domains, &r.notDomains})
            entities_ = entities_ || std::any_of(list->begin(), list->end(), IsEntity);
        if (r.exception) {
            ++exceptionCount_;
            if (r.domains.empty()) {
                everywhere_.insert(r.selector);
                continue;
            }
            const auto index = static_cast<std::uint32_t>(unhiddenSelectors_.size());
            unhiddenSelectors_.push_back(r.selector);
            for (std::string& d : r.domains) {
                const std::size_t key = HashOf(d);
                unhidden_[key].push_back({std::move(d), index});
            }
            continue;
        }
        const auto index = static_cast<std::uint32_t>(rules_.size());
        rules_.push_back({std::move(r.selector), std::move(r.notDomains)});
        for (std::string& d : r.domains) {
            const std::size_t key = HashOf(d);
            byDomain_[key].push_back({std::move(d), index});
        }
    }
}

template <typename F> void ElementHiding::ForEachName(std::string_view host, F f) const {
    ForEachDomain(host, f);
    if (!entities_)
        return;
    // "example.*" rules, by the names above the public suffix: "www.example.*", "example.*".
    const std::string bare = Domains::System().WithoutSuffix(host);
    ForEachDomain(bare, [&](std::string_view name) { f(std::string(name) + ".*"); });
}

std::vector<std::string> ElementHiding::Selectors(std::string_view host) const {
    std::vector<std::uint32_t> found;
    ForEachName(host, [&](std::string_view domain) {
        const auto it = byDomain_.find(HashOf(domain));
        if (it == byDomain_.end())
            return;
        for (const Entry& e : it->second)
            if (e.domain == domain)
                found.push_back(e.rule);
    });
    std::unordered_set<std::string_view> unhidden;
    ForEachName(host, [&](std::string_view domain) {
        const auto it = unhidden_.find(HashOf(domain));
        if (it == unhidden_.end())
            return;
        for (const Entry& e : it->second)
            if (e.domain == domain)
                unhidden.insert(unhiddenSelectors_[e.rule]);
    });
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    const std::string bare = entities_ ? Domains::System().WithoutSuffix(host) : std::string();
    std::vector<std::string> out;
    std::unordered_set<std::string_view> seen;
    for (const std::uint32_t i : found) {
        const Rule& rule = rules_[i];
        if (everywhere_.contains(rule.selector) || unhidden.contains(rule.selector) ||
            !seen.insert(rule.selector).second)
            continue;
        const bool excluded =
            std::any_of(rule.notDomains.begin(), rule.notDomains.end(),
                        [&](const std::string& d) { return DomainCover(host, bare, d) > 0; });
        if (!excluded)
            out.push_back(rule.selector);
    }
    return out;
}

std::string ElementHiding::StyleSheet(std::string_view host) const {
    std::string css;
    for (const std::string& selector : Selectors(host))
        css += selector + "{display:none!important}\n";
    return css;
}

std::size_t ElementHiding::MemoryBytes() const {
    std::size_t bytes = rules_.capacity() * sizeof(Rule);
    for (const Rule& r : rules_)
        bytes += r.selector.capacity() + 1 + r.notDomains.capacity() * sizeof(std::string);
    for (const auto* map : {&byDomain_, &unhidden_}) {
        bytes += map->bucket_count() * sizeof(void*);
        for (const auto& [key, entries] : *map) {
            bytes += sizeof(key) + 2 * sizeof(void*) + entries.capacity() * sizeof(Entry);
            for (const Entry& e : entries)
                bytes += e.domain.capacity() + 1;
        }
    }
    for (const std::string& s : everywhere_)
        bytes += s.capacity() + 1 + 2 * sizeof(void*);
    return bytes;
}

} // namespace filters
