// The blocker's own cost, apart from any page: how long the installed lists take to read and
// index, how much memory the index holds, and how long one request's question takes (median and
// 99th percentile) over addresses shaped as result pages ask for them.
//   filtercost [FOLDER]     default: the lists beside the program's build
#include "filters/FilterEngine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <malloc.h>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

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

} // namespace

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : "build/bin/filters";
    const char* files[] = {"easylist.txt",        "easyprivacy.txt",          "filters.min.txt",
                           "privacy.min.txt",     "badware.min.txt",          "unbreak.min.txt",
                           "quick-fixes.min.txt", "urlhaus-filter-online.txt"};
    const long before = RssKiB();
    const auto t0 = Clock::now();
    filters::FilterEngine engine;
    for (const char* f : files) {
        std::ifstream in(folder + "/" + f);
        if (!in) {
            std::fprintf(stderr, "no list %s/%s\n", folder.c_str(), f);
            return 1;
        }
        std::stringstream text;
        text << in.rdbuf();
        engine.AddList(f, text.str());
    }
    const auto t1 = Clock::now();
    engine.Build();
    const auto t2 = Clock::now();
    // What the process holds with the index built, and once the allocator has handed back what
    // reading the lists freed.
    const long built = RssKiB();
    malloc_trim(0);
    const long trimmed = RssKiB();
    const auto addresses = Addresses();
    std::vector<double> micros;
    micros.reserve(addresses.size());
    std::size_t blocked = 0;
    for (int round = 0; round < 3; ++round)
        for (const auto& [url, type] : addresses) {
            const auto a = Clock::now();
            blocked += engine.Match(url, "https://search.ebay.com/sch/i.html", type).blocked;
            micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - a).count());
        }
    std::sort(micros.begin(), micros.end());
    std::printf("lists: %zu address rules, %zu hiding rules, %zu skipped\n", engine.NetworkRules(),
                engine.HidingRules(), engine.SkippedCount());
    std::printf("read %.0f ms, index %.0f ms (one thread)\n",
                std::chrono::duration<double, std::milli>(t1 - t0).count(),
                std::chrono::duration<double, std::milli>(t2 - t1).count());
    std::printf("index memory: %.1f MiB counted, RSS +%.1f MiB built, +%.1f MiB trimmed, +%.1f MiB "
                "after the requests\n",
                engine.MemoryBytes() / 1048576.0, (built - before) / 1024.0,
                (trimmed - before) / 1024.0, (RssKiB() - before) / 1024.0);
    std::printf("per request: median %.2f us, 99th percentile %.2f us, max %.1f us (%zu requests, "
                "%zu blocked)\n",
                micros[micros.size() / 2], micros[micros.size() * 99 / 100], micros.back(),
                micros.size(), blocked);
    return 0;
}
