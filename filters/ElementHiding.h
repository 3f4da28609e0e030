// The lists' element-hiding rules for particular sites ("host##selector"), with their
// exceptions, as one style sheet for a page's host.
#pragma once

#include "FilterParser.h"
#include "TextPool.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace filters {

class ElementHiding {
public:
    void Build(const std::vector<HidingRule>& rules);

    // Every selector that applies on host, each as a rule of its own, so that one the engine
    // does not understand costs only itself. Empty when none does.
    std::string StyleSheet(std::string_view host) const;
    // The selectors themselves, in list order.
    std::vector<std::string> Selectors(std::string_view host) const;

    std::size_t size() const { return rules_.size(); }
    std::size_t exceptions() const { return exceptionCount_; }
    std::size_t MemoryBytes() const;

private:
    // f for each name a rule may give the host by: itself, the domains above it, and the same
    // above its public suffix as "example.*".
    template <typename F> void ForEachName(std::string_view host, F f) const;

    // Rules and their domains point into pool_: a few blocks instead of a string each.
    struct Rule {
        std::string_view selector;
        std::vector<std::string_view> notDomains;
    };
    // A rule filed under a domain, sorted by the domain's hash.
    struct Entry {
        std::size_t key;
        std::string_view domain;
        std::uint32_t rule;
    };
    using Entries = std::vector<Entry>;
    template <typename F>
    static void ForEachEntry(const Entries& entries, std::string_view domain, F f);

    TextPool pool_;
    std::vector<Rule> rules_;
    Entries byDomain_;
    // Selectors unhidden everywhere, and those unhidden on a domain.
    std::unordered_set<std::string_view> everywhere_;
    Entries unhidden_;
    std::vector<std::string_view> unhiddenSelectors_;
    std::size_t exceptionCount_ = 0;
    bool entities_ = false;
};

} // namespace filters
