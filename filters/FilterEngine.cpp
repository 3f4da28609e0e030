#include "FilterEngine.h"

#include <algorithm>
#include <unordered_set>

namespace filters {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// A request's view, with its lower-cased address kept where the view points into it.
struct Prepared {
    std::string lower;
    std::string sourceHost;
    RequestView view;
};

std::string_view Host(std::string_view url) {
    std::size_t b = 0;
    std::size_t e = 0;
    if (!FilterEngine::HostOf(url, &b, &e))
        return {};
    return url.substr(b, e - b);
}

bool Prepare(std::string_view url, std::string_view source, std::uint32_t type,
             const Domains& domains, Prepared* p) {
    p->lower = AsciiLower(url);
    RequestView& v = p->view;
    v = RequestView();
    v.url = url;
    v.lowerUrl = p->lower;
    if (!FilterEngine::HostOf(p->lower, &v.hostBegin, &v.hostEnd))
        return false;
    v.host = std::string_view(p->lower).substr(v.hostBegin, v.hostEnd - v.hostBegin);
    v.type = type;
    // A page is its own context: its rules' "domain=" and party are its own host's.
    p->sourceHost = (type & (kDocument | kElementHiding)) != 0 || source.empty()
                        ? std::string(v.host)
                        : AsciiLower(Host(source));
    v.sourceHost = p->sourceHost;
    v.thirdParty = !v.sourceHost.empty() && !domains.SameParty(v.host, v.sourceHost);
    return true;
}

} // namespace

FilterEngine::FilterEngine() = default;

bool FilterEngine::HostOf(std::string_view url, std::size_t* begin, std::size_t* end) {
    const std::size_t scheme = url.find("://");
    if (scheme == npos || scheme == 0)
        return false;
    std::size_t b = scheme + 3;
    std::size_t e = url.find_first_of("/?#", b);
    if (e == npos)
        e = url.size();
    const std::size_t at = url.substr(b, e - b).rfind('@');
    if (at != npos)
        b += at + 1;
    // "[::1]:80" keeps its brackets; "host:80" loses its port.
    const std::size_t close = url.substr(b, e - b).rfind(']');
    const std::size_t colon = url.substr(b, e - b).rfind(':');
    if (colon != npos && (close == npos || colon > close))
        e = b + colon;
    *begin = b;
    *end = e;
    return b < e;
}

void FilterEngine::AddList(std::string name, std::string_view text) {
    const std::size_t before = parsed_.network.size() + parsed_.hiding.size();
    FilterParser parser(parsed_, static_cast<std::uint16_t>(lists_.size()));
    parser.Feed(text);
    lists_.push_back({std::move(name), parsed_.network.size() + parsed_.hiding.size() - before});
}

void FilterEngine::Build() {
    const std::unordered_set<std::size_t> bad(parsed_.badfilters.begin(), parsed_.badfilters.end());
    std::vector<NetworkFilter> blocks;
    std::vector<NetworkFilter> exceptions;
    for (std::size_t i = 0; i < parsed_.network.size(); ++i) {
        NetworkFilter& rule = parsed_.network[i];
        if (bad.contains(parsed_.networkKeys[i])) {
            ++parsed_.skipped["turned off by $badfilter"];
            if (rule.list < lists_.size() && lists_[rule.list].rules > 0)
                --lists_[rule.list].rules;
            continue;
        }
        (rule.exception ? exceptions : blocks).push_back(std::move(rule));
    }
    blocks_.Build(std::move(blocks));
    exceptions_.Build(std::move(exceptions));
    hiding_.Build(std::move(parsed_.hiding));
    parsed_.network.clear();
    parsed_.network.shrink_to_fit();
    parsed_.networkKeys.clear();
    parsed_.networkKeys.shrink_to_fit();
    parsed_.badfilters.clear();
    parsed_.badfilters.shrink_to_fit();
    parsed_.hiding.clear();
    parsed_.hiding.shrink_to_fit();
}

const NetworkFilter* FilterEngine::FindException(const RequestView& request) const {
    return exceptions_.Find(request, [](const NetworkFilter&) { return true; });
}

FilterEngine::Verdict FilterEngine::Match(std::string_view url, std::string_view source,
                                          std::uint32_t type) const {
    thread_local Prepared p;
    if (!Prepare(url, source, type, Domains::System(), &p))
        return {};
    const RequestView& r = p.view;
    const NetworkFilter* block = blocks_.Find(r, [](const NetworkFilter&) { return true; });
    if (!block)
        return {};
    if (!block->important && FindException(r)) {
        // An exception lets it through, unless an "important" rule also matches.
        block = blocks_.Find(r, [](const NetworkFilter& f) { return f.important; });
        if (!block)
            return {};
    }
    return {true, block->list};
}

bool FilterEngine::PageExempt(std::string_view pageUrl) const {
    thread_local Prepared p;
    return Prepare(pageUrl, {}, kDocument, Domains::System(), &p) && FindException(p.view);
}

std::string FilterEngine::HidingStyleSheet(std::string_view pageUrl) const {
    thread_local Prepared p;
    if (!Prepare(pageUrl, {}, kElementHiding, Domains::System(), &p) || FindException(p.view))
        return {};
    return hiding_.StyleSheet(p.view.host);
}

std::size_t FilterEngine::SkippedCount() const {
    std::size_t n = 0;
    for (const auto& [why, count] : parsed_.skipped)
        n += count;
    return n;
}

std::size_t FilterEngine::MemoryBytes() const {
    return sizeof(*this) + blocks_.MemoryBytes() + exceptions_.MemoryBytes() +
           hiding_.MemoryBytes();
}

} // namespace filters
