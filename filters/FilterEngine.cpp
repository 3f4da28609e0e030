#include "FilterEngine.h"

#include <algorithm>
#include <unordered_set>

namespace filters {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// A request's view, with its lower-cased address kept where the view points into it.
struct Prepared {
    // The address without its host's trailing dot, where it had one.
    std::string url;
    std::string lower;
    std::string sourceHost;
    RequestView view;
};

// "example.com." is the same host as "example.com" to DNS, and so to every rule.
std::string_view WithoutTrailingDots(std::string_view host) {
    while (!host.empty() && host.back() == '.')
        host.remove_suffix(1);
    return host;
}

std::string_view Host(std::string_view url) {
    std::size_t b = 0;
    std::size_t e = 0;
    if (!FilterEngine::HostOf(url, &b, &e))
        return {};
    return WithoutTrailingDots(url.substr(b, e - b));
}

bool Prepare(std::string_view url, std::string_view source, std::uint32_t type,
             const Domains& domains, Prepared* p) {
    std::size_t b = 0;
    std::size_t e = 0;
    if (FilterEngine::HostOf(url, &b, &e) && e > b && url[e - 1] == '.') {
        const std::size_t kept = WithoutTrailingDots(url.substr(b, e - b)).size();
        p->url.assign(url.substr(0, b + kept));
        p->url.append(url.substr(e));
        url = p->url;
    }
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

void FilterEngine::SetResources(std::string_view table) {
    while (!table.empty()) {
        const std::size_t end = table.find('\n');
        const std::string_view line = table.substr(0, end);
        const std::size_t tab = line.find('\t');
        if (tab != npos && tab > 0 && tab + 1 < line.size())
            parsed_.resources[std::string(line.substr(0, tab))] = std::string(line.substr(tab + 1));
        if (end == npos)
            break;
        table.remove_prefix(end + 1);
    }
}

void FilterEngine::AddList(std::string name, std::string_view text) {
    const std::size_t before = parsed_.taken;
    FilterParser parser(parsed_, static_cast<std::uint16_t>(lists_.size()));
    parser.Feed(text);
    lists_.push_back({std::move(name), parsed_.taken - before});
}

void FilterEngine::Build() {
    const std::unordered_set<std::size_t> bad(parsed_.badfilters.begin(), parsed_.badfilters.end());
    std::vector<NetworkFilter> blocks;
    std::vector<NetworkFilter> exceptions;
    std::vector<NetworkFilter> redirects;
    // A line is turned off when every rule it made is: by line, whether any rule of it is
    // kept, or all are off.
    enum : std::uint8_t { kUnseen, kKept, kOff };
    std::vector<std::uint8_t> lineState(parsed_.lines, kUnseen);
    std::vector<std::uint16_t> listOf(parsed_.lines, 0);
    // Each index's rules sized to the rule, not left at what doubling gave.
    std::size_t counts[3] = {};
    for (const NetworkFilter& rule : parsed_.network)
        ++counts[rule.redirectRule ? 2 : rule.exception ? 1 : 0];
    blocks.reserve(counts[0]);
    exceptions.reserve(counts[1]);
    redirects.reserve(counts[2]);
    for (std::size_t i = 0; i < parsed_.network.size(); ++i) {
        NetworkFilter& rule = parsed_.network[i];
        const bool off = bad.contains(parsed_.networkKeys[i]);
        std::uint8_t& state = lineState[parsed_.networkLines[i]];
        state = off && state != kKept ? kOff : kKept;
        listOf[parsed_.networkLines[i]] = rule.list;
        if (off)
            continue;
        if (rule.redirectRule)
            redirects.push_back(std::move(rule));
        else
            (rule.exception ? exceptions : blocks).push_back(std::move(rule));
    }
    for (std::uint32_t line = 0; line < parsed_.lines; ++line) {
        if (lineState[line] != kOff)
            continue;
        ++parsed_.skipped["turned off by $badfilter"];
        const std::uint16_t list = listOf[line];
        if (list < lists_.size() && lists_[list].rules > 0)
            --lists_[list].rules;
    }
    // What the lists were read into goes before the indexes are made, which need room of their
    // own.
    parsed_.network.clear();
    parsed_.network.shrink_to_fit();
    parsed_.networkKeys.clear();
    parsed_.networkKeys.shrink_to_fit();
    parsed_.networkLines.clear();
    parsed_.networkLines.shrink_to_fit();
    parsed_.badfilters.clear();
    parsed_.badfilters.shrink_to_fit();
    lineState = {};
    listOf = {};
    blocks_.Build(std::move(blocks));
    exceptions_.Build(std::move(exceptions));
    redirects_.Build(std::move(redirects));
    hiding_.Build(parsed_.hiding);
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
    Verdict verdict{true, block->list, {}};
    // A page or a pop-up blocked is the program's own notice, never a stand-in.
    if ((type & (kDocument | kPopup)) == 0 && redirects_.size() > 0)
        verdict.redirect = StandIn(r);
    return verdict;
}

std::string FilterEngine::StandIn(const RequestView& request) const {
    std::vector<const NetworkFilter*> found;
    redirects_.ForEach(request, [&](const NetworkFilter& f) {
        found.push_back(&f);
        return true;
    });
    // As uBlock Origin ranks them: an exception naming no stand-in cancels every one, one naming
    // a stand-in that one; neither cancels an "important" one. The highest priority wins, and
    // "none" is none.
    bool allExcepted = false;
    std::unordered_set<std::string_view> excepted;
    for (const NetworkFilter* f : found)
        if (f->exception) {
            if (f->extra->redirect.empty())
                allExcepted = true;
            else
                excepted.insert(f->extra->redirect);
        }
    const NetworkFilter* best = nullptr;
    for (const NetworkFilter* f : found) {
        if (f->exception ||
            (!f->important && (allExcepted || excepted.contains(f->extra->redirect))))
            continue;
        if (!best || (f->important && !best->important) ||
            (f->important == best->important && f->extra->priority > best->extra->priority))
            best = f;
    }
    if (!best || best->extra->redirect == "none")
        return {};
    return best->extra->redirect;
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
    return sizeof(*this) + parsed_.text.MemoryBytes() + blocks_.MemoryBytes() +
           exceptions_.MemoryBytes() + redirects_.MemoryBytes() + hiding_.MemoryBytes();
}

} // namespace filters
