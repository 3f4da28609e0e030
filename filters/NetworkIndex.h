// Network rules indexed so that a request is checked against a handful of them, never the
// whole list: rules for a bare host are found by the request's host and its parent domains,
// every other rule by the rarest token of its pattern, looked up by the request's tokens, and
// a rule with no token but the pages it is for by the page's host and its parent domains
// ("example.*" by the host without its public suffix).
#pragma once

#include "NetworkFilter.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace filters {

class NetworkIndex {
public:
    // Takes the rules; each one's candidate tokens decide where it goes.
    void Build(std::vector<NetworkFilter> rules);

    // The first rule that matches and passes accept, or null. A bare host's rule is found as
    // the one that stands for all those alike: the same in all but its host.
    const NetworkFilter* Find(const RequestView& request,
                              const std::function<bool(const NetworkFilter&)>& accept) const;

    // Each rule that matches, until f returns false.
    void ForEach(const RequestView& request,
                 const std::function<bool(const NetworkFilter&)>& f) const;

    std::size_t size() const { return rules_.size() + hosts_.size(); }
    std::size_t MemoryBytes() const;

    // The tokens of an address: every run of letters, digits and "%", hashed.
    static void Tokenize(std::string_view lowerUrl, std::vector<std::size_t>* tokens);

private:
    // Rules filed under a hashed host or token: the keys sorted, the rules in list order within
    // one key. Apart, so that the search runs over the keys alone.
    struct Entries {
        std::vector<std::size_t> keys;
        std::vector<std::uint32_t> rules;
    };
    // A rule number with this bit is one of hosts_, not of rules_.
    static constexpr std::uint32_t kHost = 1U << 31;
    // A bare host's rule with nothing of its own but the host (most of the lists): its pattern,
    // and which of shapes_ it is otherwise.
    struct HostRule {
        const char* pattern;
        std::uint16_t size;
        std::uint16_t shape;
    };

    // The first rule that matches where pass(rule) before and found(rule) after are true.
    template <typename Pass, typename Found>
    const NetworkFilter* Visit(const RequestView& request, const Pass& pass,
                               const Found& found) const;
    template <typename Pass, typename Found>
    const NetworkFilter* Check(const Entries& entries, std::size_t key, const RequestView& request,
                               const Pass& pass, const Found& found) const;
    template <typename Pass, typename Found>
    const NetworkFilter* Try(std::uint32_t rule, const RequestView& request, const Pass& pass,
                             const Found& found) const;

    std::vector<NetworkFilter> rules_;
    std::vector<HostRule> hosts_;
    std::vector<NetworkFilter> shapes_;
    Entries byHost_;
    Entries byToken_;
    // Rules with no token but the pages they are for, by those pages' hosts.
    Entries byPage_;
    // Whether any of those is "example.*", filed as "example".
    bool pageEntities_ = false;
    std::vector<std::uint32_t> untokened_;
};

} // namespace filters
