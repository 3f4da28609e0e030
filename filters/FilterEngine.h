// Filter lists made into one blocker: which requests to refuse, and what to hide on a page.
// Plain C++ (with libpsl, RE2 and PCRE2): it knows nothing of the engine that asks it. Built once,
// then only read: safe to ask from any thread.
#pragma once

#include "Domains.h"
#include "ElementHiding.h"
#include "FilterParser.h"
#include "NetworkIndex.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace filters {

class FilterEngine {
public:
    struct List {
        std::string name;
        std::size_t rules = 0;
    };
    struct Verdict {
        bool blocked = false;
        // Which list the deciding rule came from, or -1.
        int list = -1;
        // The stand-in to answer a blocked request with, by its file's name; empty: none.
        std::string redirect;
    };

    FilterEngine();

    // The stand-ins "$redirect=" may name, before any list: lines of a name, a tab and the
    // shipped file's name, as the build writes them.
    void SetResources(std::string_view table);
    void AddList(std::string name, std::string_view text);
    // Once every list is in: rules named by a "$badfilter" go, the rest are indexed.
    void Build();

    // url: the address asked for; source: the document asking (empty when there is none, as
    // for a page the user opens); type: what it is for (ResourceType).
    Verdict Match(std::string_view url, std::string_view source, std::uint32_t type) const;
    // The element-hiding style sheet for a page; empty if nothing applies.
    std::string HidingStyleSheet(std::string_view pageUrl) const;

    const std::vector<List>& lists() const { return lists_; }
    const std::map<std::string, std::size_t>& skipped() const { return parsed_.skipped; }
    std::size_t SkippedCount() const;
    std::size_t NetworkRules() const {
        return blocks_.size() + exceptions_.size() + redirects_.size();
    }
    std::size_t HidingRules() const { return hiding_.size() + hiding_.exceptions(); }
    std::size_t MemoryBytes() const;

    // Where an address's host is: after "scheme://" and any "user@", before any port.
    static bool HostOf(std::string_view url, std::size_t* begin, std::size_t* end);

private:
    const NetworkFilter* FindException(const RequestView& request) const;
    std::string StandIn(const RequestView& request) const;

    ParsedRules parsed_;
    std::vector<List> lists_;
    NetworkIndex blocks_;
    NetworkIndex exceptions_;
    NetworkIndex redirects_;
    ElementHiding hiding_;
};

} // namespace filters
