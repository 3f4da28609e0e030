/*
 * Finds which CSS selectors to hide on a host. Build sorts parsed rules into flat tables of domain
 * hash, domain and number; Selectors looks up the host and its parent domains there and drops what
 * exceptions cancel, and StyleSheet writes the rest as CSS. The tables hold string views taken
 * from pool_, so pool_ and the tables are renewed together, and a lookup sees only what the last
 * Build stored.
 */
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

void ElementHiding::Build(const std::vector<HidingRule>& rules) {
    pool_ = TextPool();
    rules_.clear();
    byDomain_.clear();
    everywhere_.clear();
    unhidden_.clear();
    unhiddenSelectors_.clear();
    exceptionCount_ = 0;
    entities_ = false;
    std::size_t hidden = 0;
    for (const HidingRule& r : rules)
        hidden += r.exception ? 0 : 1;
    rules_.reserve(hidden);
    for (const HidingRule& r : rules) {
        // One entity in any rule, exceptions included, is enough to make lookups take the public
        // suffix step.
        for (const auto* list : {&r.domains, &r.notDomains})
            entities_ = entities_ || std::any_of(list->begin(), list->end(), IsEntity);
        const std::string_view selector = pool_.Keep(r.selector);
        if (r.exception) {
            ++exceptionCount_;
            // An exception with no domains cancels its selector on every host.
            if (r.domains.empty()) {
                everywhere_.insert(selector);
                continue;
            }
            // In unhidden_ the rule number of an entry indexes unhiddenSelectors_, while in
            // byDomain_ it indexes rules_.
            const auto index = static_cast<std::uint32_t>(unhiddenSelectors_.size());
            unhiddenSelectors_.push_back(selector);
            for (const std::string& d : r.domains)
                unhidden_.push_back({HashOf(d), pool_.Keep(d), index});
            continue;
        }
        const auto index = static_cast<std::uint32_t>(rules_.size());
        std::vector<std::string_view> notDomains;
        notDomains.reserve(r.notDomains.size());
        for (const std::string& d : r.notDomains)
            notDomains.push_back(pool_.Keep(d));
        rules_.push_back({selector, std::move(notDomains)});
        for (const std::string& d : r.domains)
            byDomain_.push_back({HashOf(d), pool_.Keep(d), index});
    }
    for (Entries* entries : {&byDomain_, &unhidden_}) {
        // ForEachEntry finds a key by binary search, so this order is required; the rule number
        // only settles ties.
        std::sort(entries->begin(), entries->end(), [](const Entry& a, const Entry& b) {
            return a.key < b.key || (a.key == b.key && a.rule < b.rule);
        });
        entries->shrink_to_fit();
    }
    unhiddenSelectors_.shrink_to_fit();
}

template <typename F>
void ElementHiding::ForEachEntry(const Entries& entries, std::string_view domain, F f) {
    const std::size_t key = HashOf(domain);
    auto it = std::lower_bound(entries.begin(), entries.end(), key,
                               [](const Entry& e, std::size_t k) { return e.key < k; });
    // Different domains may share a hash, so the text is compared as well.
    for (; it != entries.end() && it->key == key; ++it)
        if (it->domain == domain)
            f(it->rule);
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
        ForEachEntry(byDomain_, domain, [&](std::uint32_t rule) { found.push_back(rule); });
    });
    std::unordered_set<std::string_view> unhidden;
    ForEachName(host, [&](std::string_view domain) {
        ForEachEntry(unhidden_, domain,
                     [&](std::uint32_t i) { unhidden.insert(unhiddenSelectors_[i]); });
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
                        [&](std::string_view d) { return DomainCover(host, bare, d) > 0; });
        if (!excluded)
            out.emplace_back(rule.selector);
    }
    return out;
}

std::string ElementHiding::StyleSheet(std::string_view host) const {
    std::string css;
    // Each selector gets a block of its own, because a browser discards a whole comma-separated
    // list when one selector in it is invalid.
    for (const std::string& selector : Selectors(host))
        css += selector + "{display:none!important}\n";
    return css;
}

std::size_t ElementHiding::MemoryBytes() const {
    std::size_t bytes = pool_.MemoryBytes() + rules_.capacity() * sizeof(Rule);
    for (const Rule& r : rules_)
        bytes += r.notDomains.capacity() * sizeof(std::string_view);
    bytes += (byDomain_.capacity() + unhidden_.capacity()) * sizeof(Entry);
    bytes += unhiddenSelectors_.capacity() * sizeof(std::string_view);
    // The set's size is an estimate: a pointer for each bucket, and for each element its view and
    // two more pointers.
    bytes += everywhere_.bucket_count() * sizeof(void*) +
             everywhere_.size() * (sizeof(std::string_view) + 2 * sizeof(void*));
    return bytes;
}

} // namespace filters
