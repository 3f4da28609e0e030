// The blocker's own cost, apart from any page: how long the installed lists take to read and
// index, how much memory the index holds, and how long one request's question takes (median and
// 99th percentile) over addresses shaped as result pages ask for them. The memory apart: what
// the index holds as the allocator counts it, the lists' text while read, what the allocator
// keeps of what reading freed, and the process's growth in all.
//   filtercost [FOLDER] [--skipped] [--corpus FILE]
//                                     default: the lists beside the program's build;
//                                     --skipped: the rules skipped, by why;
//                                     --corpus: the requests asked, written to FILE (address,
//                                     kind, page; tab-separated), for bench/ubocost.mjs
#include "filters/FilterEngine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <malloc.h>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Bytes the allocator has handed out, and those it holds free, over every arena.
double HeldMiB() {
    const struct mallinfo2 m = mallinfo2();
    return static_cast<double>(m.uordblks + m.hblkhd) / 1048576.0;
}

long RssKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

// Addresses as a result page of today asks for them: the site's own pages, scripts and
// pictures, its CDN, and the ad and tracker hosts with their long query strings.
std::vector<std::pair<std::string, std::uint32_t>> Addresses() {
    std::mt19937 rnd(7);
    const char* own[] = {"https://search.ebay.com/sch/i.html?_nkw=brass+lamp&_pgn=",
                         "https://ir.ebaystatic.com/rs/v/fxxj3ttftm5ltcqnto1o4baovyl.js?v=",
                         "https://i.ebayimg.com/thumbs/images/g/AbCdEfGh/s-l225.webp?",
                         "https://s.yimg.com/aaq/yc/2.9.0/en.css?",
                         "https://m.media-amazon.com/images/I/71xYzAbCdEL._AC_UL320_.jpg?",
                         "http://www.bidway.com/index.php?page=item&id="};
    const char* third[] = {
        "https://securepubads.g.doubleclick.net/gampad/ads?iu=/1234/ebay/"
        "srp&sz=300x250&correlator=",
        "https://www.google-analytics.com/g/collect?v=2&tid=G-ABC&cid=1.2&en=page_view&_p=",
        "https://www.googletagmanager.com/gtm.js?id=GTM-ABCD&l=dataLayer&cb=",
        "https://c.amazon-adsystem.com/aax2/apstag.js?",
        "https://ib.adnxs.com/ut/v3/prebid?cb=",
        "https://static.criteo.net/js/ld/publishertag.prebid.js?",
        "https://www.facebook.com/tr/"
        "?id=1234567890&ev=PageView&dl=https%3A%2F%2Fwww.ebay.com&rl=&if=false&ts=",
        "https://sb.scorecardresearch.com/p?c1=2&c2=123456&ns__t=",
        "https://static.hotjar.com/c/hotjar-123456.js?sv=",
        "https://pixel.rubiconproject.com/exchange/sync.php?p=pbs&gdpr=0&redir="};
    std::vector<std::pair<std::string, std::uint32_t>> out;
    const std::uint32_t types[] = {filters::kScript,         filters::kImage,
                                   filters::kXmlHttpRequest, filters::kStylesheet,
                                   filters::kSubdocument,    filters::kPing};
    for (int i = 0; i < 20000; ++i) {
        const bool isThird = rnd() % 3 == 0;
        std::string url = isThird ? third[rnd() % 10] : own[rnd() % 6];
        url += std::to_string(rnd());
        out.emplace_back(url, types[rnd() % 6]);
    }
    return out;
}

// The page every request of the corpus comes from.
constexpr const char* kPage = "https://search.ebay.com/sch/i.html";

// A kind as uBlock Origin names it.
const char* KindName(std::uint32_t type) {
    switch (type) {
    case filters::kScript:
        return "script";
    case filters::kImage:
        return "image";
    case filters::kXmlHttpRequest:
        return "xmlhttprequest";
    case filters::kStylesheet:
        return "stylesheet";
    case filters::kSubdocument:
        return "sub_frame";
    case filters::kPing:
        return "ping";
    default:
        return "other";
    }
}

} // namespace

int main(int argc, char** argv) {
    std::string folder = "build/bin/filters";
    std::string corpus;
    bool bySkip = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--skipped")
            bySkip = true;
        else if (std::string(argv[i]) == "--corpus" && i + 1 < argc)
            corpus = argv[++i];
        else
            folder = argv[i];
    }
    const char* files[] = {"easylist.txt",        "easyprivacy.txt",          "filters.min.txt",
                           "privacy.min.txt",     "badware.min.txt",          "unbreak.min.txt",
                           "quick-fixes.min.txt", "urlhaus-filter-online.txt"};
    // Made first, so that none of the bench's own memory is counted as the blocker's.
    const auto addresses = Addresses();
    if (!corpus.empty()) {
        std::ofstream out(corpus);
        for (const auto& [url, type] : addresses)
            out << url << '\t' << KindName(type) << '\t' << kPage << '\n';
    }
    std::vector<double> micros;
    micros.reserve(addresses.size() * 3);
    (void)filters::Domains::System();
    malloc_trim(0);
    const long before = RssKiB();
    const double heldBefore = HeldMiB();
    std::size_t textBytes = 0;
    std::size_t largest = 0;
    const auto t0 = Clock::now();
    filters::FilterEngine engine;
    for (const char* f : files) {
        std::ifstream in(folder + "/" + f, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "no list %s/%s\n", folder.c_str(), f);
            return 1;
        }
        // Read as the program does: one list's text at a time, dropped once it is parsed.
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        textBytes += text.size();
        largest = std::max(largest, text.size());
        engine.AddList(f, text);
    }
    const auto t1 = Clock::now();
    engine.Build();
    const auto t2 = Clock::now();
    // What the process holds with the index built, and once the allocator has handed back what
    // reading the lists freed, as the program has it do.
    const long built = RssKiB();
    const double index = HeldMiB() - heldBefore;
    malloc_trim(0);
    const long trimmed = RssKiB();
    std::size_t blocked = 0;
    for (int round = 0; round < 3; ++round)
        for (const auto& [url, type] : addresses) {
            const auto a = Clock::now();
            blocked += engine.Match(url, kPage, type).blocked;
            micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - a).count());
        }
    const long asked = RssKiB();
    const double askedIndex = HeldMiB() - heldBefore;
    std::sort(micros.begin(), micros.end());
    std::printf("lists: %zu address rules, %zu hiding rules, %zu skipped\n", engine.NetworkRules(),
                engine.HidingRules(), engine.SkippedCount());
    if (bySkip)
        for (const auto& [why, count] : engine.skipped())
            std::printf("  skipped %6zu  %s\n", count, why.c_str());
    std::printf("read %.0f ms, index %.0f ms (one thread)\n",
                std::chrono::duration<double, std::milli>(t1 - t0).count(),
                std::chrono::duration<double, std::milli>(t2 - t1).count());
    const auto mib = [](long kib) { return static_cast<double>(kib) / 1024.0; };
    std::printf("index: %.1f MiB held (%.1f counted), %.1f MiB once asked (the expressions' "
                "automata)\n",
                index, static_cast<double>(engine.MemoryBytes()) / 1048576.0, askedIndex);
    std::printf("text: %.1f MiB in 8 lists, the largest %.1f MiB, each dropped once parsed\n",
                static_cast<double>(textBytes) / 1048576.0,
                static_cast<double>(largest) / 1048576.0);
    std::printf("allocator-kept: %.1f MiB of what reading freed as built, %.1f MiB trimmed\n",
                mib(built - before) - index, mib(trimmed - before) - index);
    std::printf("growth: RSS +%.1f MiB built, +%.1f MiB trimmed, +%.1f MiB after the requests\n",
                mib(built - before), mib(trimmed - before), mib(asked - before));
    std::printf("per request: median %.2f us, 99th percentile %.2f us, max %.1f us (%zu requests, "
                "%zu blocked)\n",
                micros[micros.size() / 2], micros[micros.size() * 99 / 100], micros.back(),
                micros.size(), blocked);
    return 0;
}
