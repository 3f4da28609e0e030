// Network rules indexed so that a request is checked against a handful of them, never the
// whole list: rules for a bare host are found by the request's host and its parent domains,
// every other rule by the rarest token of its pattern, looked up by the request's tokens.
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

    // The first rule that matches and passes accept, or null.
    const NetworkFilter* Find(const RequestView& request,
                              const std::function<bool(const NetworkFilter&)>& accept) const;

    // Each rule that matches, until f returns false.
    void ForEach(const RequestView& request,
                 const std::function<bool(const NetworkFilter&)>& f) const;

    std::size_t size() const { return rules_.size(); }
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
    const NetworkFilter* Check(const Entries& entries, std::size_t key, const RequestView& request,
                               const std::function<bool(const NetworkFilter&)>& accept) const;

    std::vector<NetworkFilter> rules_;
    Entries byHost_;
    Entries byToken_;
    std::vector<std::uint32_t> untokened_;
};

} // namespace filters
