// The filter-list matcher: rule, request and verdict, row by row, on the syntax the lists use.
#include "filters/FilterEngine.h"
#include "filters/ListHeader.h"

#include <QDateTime>
#include <QTest>

#include <memory>
#include <string>

using namespace filters;

namespace {

// Turns the word in a row's type column into the engine's request flag. A word the table lacks
// becomes kOther instead of failing, so the "object" rows further down are matched as kOther, and
// a mistyped word would pass through here unnoticed.
std::uint32_t TypeNamed(const QByteArray& name) {
    static const QHash<QByteArray, std::uint32_t> types = {
        {"document", kDocument},     {"subdocument", kSubdocument},
        {"stylesheet", kStylesheet}, {"script", kScript},
        {"image", kImage},           {"font", kFont},
        {"media", kMedia},           {"xhr", kXmlHttpRequest},
        {"websocket", kWebSocket},   {"ping", kPing},
        {"other", kOther},           {"popup", kPopup},
    };
    return types.value(name, kOther);
}

// The stand-ins as the build names them from Debian's uBlock Origin, a few.
const char* const kResources = "noop.js\tnoop.js\nnoopjs\tnoop.js\n1x1.gif\t1x1.gif\n"
                               "1x1-transparent.gif\t1x1.gif\n"
                               "googletagservices.com/gpt.js\tgoogletagservices_gpt.js\n"
                               "empty\tempty\nabp-resource:blank-mp4\tnoop-1s.mp4\n";

std::unique_ptr<FilterEngine> Engine(const QByteArray& rules) {
    auto engine = std::make_unique<FilterEngine>();
    engine->SetResources(kResources);
    engine->AddList("test", std::string_view(rules.constData(), std::size_t(rules.size())));
    engine->Build();
    return engine;
}

} // namespace

class FiltersTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void verdict_data() {
        QTest::addColumn<QByteArray>("rules");
        QTest::addColumn<QByteArray>("url");
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<bool>("blocked");
        QTest::addColumn<QByteArray>("standIn");
        const QByteArray page = "http://search.ebay.com/search";
        auto row = [&](const char* name, const char* rules, const char* url, const char* source,
                       const char* type, bool blocked, const char* standIn = "") {
            QTest::newRow(name) << QByteArray(rules) << QByteArray(url)
                                << (source ? QByteArray(source) : page) << QByteArray(type)
                                << blocked << QByteArray(standIn);
        };
        // Host anchors: the host or a subdomain, ending at a separator.
        row("host", "||ads.example.com^", "http://ads.example.com/a.js", nullptr, "script", true);
        row("host: subdomain", "||ads.example.com^", "https://x.ads.example.com/", nullptr, "image",
            true);
        row("host: other label", "||ads.example.com^", "http://badads.example.com/", nullptr,
            "image", false);
        row("host: longer name", "||ads.example.com^", "http://ads.example.com.evil.net/", nullptr,
            "image", false);
        row("host: only in the query", "||ads.example.com^", "http://x.com/?u=ads.example.com/",
            nullptr, "image", false);
        row("host: with port", "||ads.example.com^", "http://ads.example.com:8080/a", nullptr,
            "image", true);
        row("host: any subdomain", "||*.example.com^", "http://ads.example.com/a.js", nullptr,
            "script", true);
        row("host: any subdomain, deeper", "||*.example.com^", "http://a.b.example.com/", nullptr,
            "image", true);
        row("host: any subdomain, not the domain", "||*.example.com^", "http://example.com/",
            nullptr, "image", false);
        row("host: any subdomain, not in the query", "||*.example.com^",
            "http://x.com/?u=ads.example.com/", nullptr, "image", false);
        // A host's trailing dot is the same host to DNS: no way round a rule.
        row("trailing dot: host", "||doubleclick.net^",
            "https://securepubads.g.doubleclick.net./tag/js/gpt.js", nullptr, "script", true);
        row("trailing dots and a port", "||ads.example.com^", "http://ads.example.com..:8080/a",
            nullptr, "image", true);
        row("trailing dot: host and path", "||example.com/ads/", "http://example.com./ads/1.gif",
            nullptr, "image", true);
        row("trailing dot: start anchor", "|https://ads.example/x", "https://ads.example./x",
            nullptr, "image", true);
        row("trailing dot: in the path only", "||example.com/ads.^", "http://example.com/ads./",
            nullptr, "image", true);
        row("trailing dot: the page's domain=", "||cdn.example^$domain=shop.example",
            "http://cdn.example/x.js", "http://shop.example./", "script", true);
        row("trailing dot: the page's ~domain=", "||cdn.example^$domain=~shop.example",
            "http://cdn.example/x.js", "http://www.shop.example./", "script", false);
        row("trailing dot: the page is first party", "||tracker.example^$3p",
            "http://tracker.example/p.gif", "http://www.tracker.example./", "image", false);
        row("host and path", "||example.com/ads/", "http://www.example.com/ads/1.gif", nullptr,
            "image", true);
        row("host and path: elsewhere", "||example.com/ads/",
            "http://www.example.com/img/ads/1.gif", nullptr, "image", false);
        row("plain host name line", "tracker.example", "http://cdn.tracker.example/t.js", nullptr,
            "script", true);
        row("a file's name is no host", "_chartbeat.js",
            "http://www.sify.com/analytics/news_chartbeat.js", nullptr, "script", true);
        row("a host-like name with options is not a host",
            "||cdn.example.net/prebid.js\n@@prebid.js$script,domain=bisnis.adigenius.com",
            "https://cdn.example.net/prebid.js", "https://bisnis.adigenius.com/", "script", false);
        row("a \"$\" no option follows is the address's", "||x.com/a$b.js", "http://x.com/a$b.js",
            nullptr, "script", true);
        row("hosts-file line", "0.0.0.0 malware.example", "http://malware.example/x", nullptr,
            "script", true);
        row("hosts-file line for this machine", "127.0.0.1 localhost", "http://localhost/x",
            nullptr, "script", false);
        row("upper case rule", "||ADS.Example.COM^", "http://ads.example.com/", nullptr, "script",
            true);
        // A rule with no address of its own, only the pages it is for, found by the page's host.
        const char* forPages = "*$script,domain=shop.example|b.example.org|~x.b.example.org";
        row("for pages only: the page", forPages, "https://cdn.example.net/a.js",
            "https://shop.example/", "script", true);
        row("for pages only: a page under it", forPages, "https://cdn.example.net/a.js",
            "https://www.b.example.org/item", "script", true);
        row("for pages only: excepted below it", forPages, "https://cdn.example.net/a.js",
            "https://y.x.b.example.org/", "script", false);
        row("for pages only: another page", forPages, "https://cdn.example.net/a.js",
            "https://example.org/", "script", false);
        row("for pages only: no page", forPages, "https://cdn.example.net/a.js", nullptr, "script",
            false);
        row("for pages only: another kind", forPages, "https://cdn.example.net/a.png",
            "https://shop.example/", "image", false);
        // Expressions are found by a run they must match as a whole token, where there is one
        // for sure; never missed where the run may be part of a longer one.
        row("regex found by its token", R"(/\/ads\/[0-9]+\.js/)", "https://x.com/ads/12.js",
            nullptr, "script", true);
        row("regex: a run at an unanchored start", R"(/ads\/x\//)", "https://x.com/myads/x/",
            nullptr, "script", true);
        row("regex: an optional separator after", R"(/\/ads\/?y/)", "https://x.com/adsy", nullptr,
            "script", true);
        row("regex: a repeated letter", R"(/\/ab+\//)", "https://x.com/abbb/", nullptr, "script",
            true);
        row("regex: after an optional group", R"(/(\/zz)?\/ads\//)", "https://x.com/ads/", nullptr,
            "script", true);
        row("regex: written in capitals", R"(/\/ADS\//)", "https://x.com/ads/", nullptr, "script",
            true);
        row("regex: alternatives", R"(/\/(ads|bans)\//)", "https://x.com/bans/", nullptr, "script",
            true);
        row("regex: a token that is not there", R"(/\/ads\/[0-9]+\.js/)",
            "https://x.com/adsx/12.js", nullptr, "script", false);
        // Plain patterns, "*" and "^".
        row("plain", "/banner/*/ad.", "http://x.com/banner/123/ad.gif", nullptr, "image", true);
        row("plain: star needs its parts", "/banner/*/ad.", "http://x.com/banner/ad.gif", nullptr,
            "image", false);
        row("plain: any case", "/Banner/", "http://x.com/BANNER/1", nullptr, "image", true);
        row("separator", "ad^", "http://x.com/ad?x=1", nullptr, "image", true);
        row("separator: not a letter", "ad^", "http://x.com/adx", nullptr, "image", false);
        row("separator: not a dot", "ad^", "http://x.com/ad.gif", nullptr, "image", false);
        row("separator: the end", "/ad^", "http://x.com/ad", nullptr, "image", true);
        row("start anchor", "|http://evil.", "http://evil.com/", nullptr, "image", true);
        row("start anchor: not inside", "|http://evil.", "https://x.com/?http://evil.", nullptr,
            "image", false);
        row("end anchor", ".swf|", "http://x.com/a.swf", nullptr, "object", true);
        row("end anchor: not before more", ".swf|", "http://x.com/a.swf?x", nullptr, "object",
            false);
        row("later occurrence", "/ad.js|", "http://x.com/ad.js/ad.js", nullptr, "script", true);
        row("regex", "/banner\\d+\\.gif/", "http://x.com/banner12.gif", nullptr, "image", true);
        row("regex: no match", "/banner\\d+\\.gif/", "http://x.com/bannerx.gif", nullptr, "image",
            false);
        row("regex with options", "/track[0-9]/$image", "http://x.com/track7", nullptr, "script",
            false);
        row("regex RE2 does not take: as written", "/(?=x)ads/", "http://x.com/xads", nullptr,
            "image", false);
        // Lookaheads and back-references, in PCRE2 under its caps, as the lists write them.
        row("lookahead",
            "/^https?:\\/\\/[0-9a-z]{4,8}\\.fun\\/(?=[a-z]*[0-9A-Z])[0-9a-zA-Z]{5,7}\\.js$/"
            "$script,3p,match-case",
            "https://abcde.fun/abC12.js", nullptr, "script", true);
        row("lookahead: not matching",
            "/^https?:\\/\\/[0-9a-z]{4,8}\\.fun\\/(?=[a-z]*[0-9A-Z])[0-9a-zA-Z]{5,7}\\.js$/"
            "$script,3p,match-case",
            "https://abcde.fun/abcdef.js", nullptr, "script", false);
        row("negative lookahead",
            R"(/^https?:\/\/[a-z]{8,15}\.top\/(?!api|team)[a-z]{4,}\.json$/$xhr)",
            "https://abcdefghi.top/feeds.json", nullptr, "xhr", true);
        row("negative lookahead: excluded",
            R"(/^https?:\/\/[a-z]{8,15}\.top\/(?!api|team)[a-z]{4,}\.json$/$xhr)",
            "https://abcdefghi.top/apixyz.json", nullptr, "xhr", false);
        row("back-reference",
            R"(/^https:\/\/[0-9a-z]{7}\.([0-9a-z]{7})\.top\/[0-9a-z]{7}\?t=\1&/$doc)",
            "https://abcdefg.hijklmn.top/opqrstu?t=hijklmn&cid=1", "", "document", true);
        row("back-reference: another",
            R"(/^https:\/\/[0-9a-z]{7}\.([0-9a-z]{7})\.top\/[0-9a-z]{7}\?t=\1&/$doc)",
            "https://abcdefg.hijklmn.top/opqrstu?t=zzzzzzz&cid=1", "", "document", false);
        row("neither engine takes it: skipped", "/(?<=a+)b(/", "http://x.com/ab", nullptr, "image",
            false);
        row("match-case", "/Ads/$match-case", "http://x.com/Ads/1", nullptr, "image", true);
        row("match-case: other case", "/Ads/$match-case", "http://x.com/ads/1", nullptr, "image",
            false);
        // Exceptions, important, badfilter.
        row("exception beats block", "||x.com^\n@@||x.com/ok/", "http://x.com/ok/a.js", nullptr,
            "script", false);
        row("exception elsewhere", "||x.com^\n@@||x.com/ok/", "http://x.com/no/a.js", nullptr,
            "script", true);
        row("important beats exception", "||x.com^$important\n@@||x.com^", "http://x.com/a.js",
            nullptr, "script", true);
        row("important among others", "||x.com^\n||x.com/a$important\n@@||x.com^",
            "http://x.com/a.js", nullptr, "script", true);
        row("badfilter", "||x.com^\n||x.com^$badfilter", "http://x.com/a.js", nullptr, "script",
            false);
        row("badfilter: options in any order",
            "||x.com^$script,third-party\n||x.com^$third-party,script,badfilter",
            "http://x.com/a.js", nullptr, "script", false);
        row("badfilter: only its own rule", "||x.com^$script\n||x.com^$badfilter",
            "http://x.com/a.js", nullptr, "script", true);
        row("badfilter: not the rule without its end anchor", "||x.com^\n||x.com^|$badfilter",
            "http://x.com/a.js", nullptr, "script", true);
        row("badfilter: not the rule with an end anchor", "||x.com^|\n||x.com^$badfilter",
            "http://x.com/", nullptr, "script", true);
        row("badfilter: an option by another name",
            "||ads.example.com^$3p\n"
            "||ads.example.com^$third-party,badfilter",
            "http://ads.example.com/a.js", nullptr, "script", false);
        row("badfilter: first party as not third", "||x.com^$1p\n||x.com^$~third-party,badfilter",
            "http://x.com/a.js", "http://x.com/", "script", false);
        row("badfilter: domains in any order",
            "||x.com^$domain=b.com|a.com\n||x.com^$domain=a.com|b.com,badfilter",
            "http://x.com/a.js", "http://a.com/", "script", false);
        row("badfilter: only all of a rule's domains",
            "||x.com^$domain=b.com|a.com\n||x.com^$domain=a.com,badfilter", "http://x.com/a.js",
            "http://a.com/", "script", true);
        row("badfilter: a site of a rule for sites only, that one",
            "*$script,domain=a.com|b.com\n*$script,domain=a.com,badfilter", "http://x.com/a.js",
            "http://a.com/", "script", false);
        row("badfilter: a site of a rule for sites only, not the others",
            "*$script,domain=a.com|b.com\n*$script,domain=a.com,badfilter", "http://x.com/a.js",
            "http://b.com/", "script", true);
        row("badfilter: with its end anchor", "||x.com^|\n||x.com^|$badfilter", "http://x.com/",
            nullptr, "script", false);
        // Parties, by registrable domain.
        row("third-party", "||cdn.example^$third-party", "http://cdn.example/a.js",
            "http://a.example.co.uk/", "script", true);
        row("third-party: same site", "||cdn.example^$third-party", "http://cdn.example/a.js",
            "http://www.cdn.example/", "script", false);
        row("third-party: co.uk neighbours", "||shop.example.co.uk^$3p",
            "http://shop.example.co.uk/a", "http://other.co.uk/", "script", true);
        row("third-party: co.uk same site", "||shop.example.co.uk^$3p",
            "http://shop.example.co.uk/a", "http://www.example.co.uk/", "script", false);
        row("first-party", "/ads.js$~third-party", "http://x.com/ads.js", "http://www.x.com/",
            "script", true);
        row("first-party: from elsewhere", "/ads.js$~third-party", "http://x.com/ads.js",
            "http://y.com/", "script", false);
        // Types.
        row("type", "||x.com^$script", "http://x.com/a", nullptr, "script", true);
        row("type: other", "||x.com^$script", "http://x.com/a", nullptr, "image", false);
        row("type: negated", "||x.com^$~script", "http://x.com/a", nullptr, "script", false);
        row("type: negated, others", "||x.com^$~script", "http://x.com/a", nullptr, "image", true);
        row("stylesheet as css", "||x.com^$css", "http://x.com/a.css", nullptr, "stylesheet", true);
        row("xmlhttprequest", "||x.com^$xmlhttprequest", "http://x.com/api", nullptr, "xhr", true);
        row("subdocument as frame", "||x.com^$frame", "http://x.com/f", nullptr, "subdocument",
            true);
        row("media", "||x.com^$media", "http://x.com/v.mp4", nullptr, "media", true);
        row("font", "||x.com^$font", "http://x.com/f.woff2", nullptr, "font", true);
        row("websocket", "||x.com^$websocket", "wss://x.com/live", nullptr, "websocket", true);
        row("ping", "||x.com^$ping", "http://x.com/beacon", nullptr, "ping", true);
        row("other", "||x.com^$other", "http://x.com/beacon", nullptr, "other", true);
        row("no type: not the page", "||x.com/ads/", "http://x.com/ads/", "", "document", false);
        row("no type: a bare host's page", "||x.com^", "http://x.com/", "", "document", true);
        row("document", "||x.com/ads/$document", "http://x.com/ads/", "", "document", true);
        row("popup", "||pop.example^$popup", "http://pop.example/", nullptr, "popup", true);
        row("popup: not a script", "||pop.example^$popup", "http://pop.example/p.js", nullptr,
            "script", false);
        // domain=
        row("domain", "/ads.js$domain=a.com|~b.a.com", "http://cdn.com/ads.js", "http://www.a.com/",
            "script", true);
        row("domain: negated subdomain", "/ads.js$domain=a.com|~b.a.com", "http://cdn.com/ads.js",
            "http://b.a.com/", "script", false);
        row("domain: another site", "/ads.js$domain=a.com|~b.a.com", "http://cdn.com/ads.js",
            "http://c.com/", "script", false);
        row("domain: only negated", "/ads.js$domain=~a.com", "http://cdn.com/ads.js",
            "http://c.com/", "script", true);
        // "site.*": the site under any public suffix.
        const char* ima = "||imasdk.googleapis.com^\n"
                          "@@||imasdk.googleapis.com/js/sdkloader/ima3.js$script,domain=gentside.*|"
                          "maxisciences.com";
        const char* imaUrl = "https://imasdk.googleapis.com/js/sdkloader/ima3.js";
        row("entity exception", ima, imaUrl, "https://www.gentside.com/", "script", false);
        row("entity exception: another suffix", ima, imaUrl, "https://gentside.de/", "script",
            false);
        row("entity exception: a plain domain beside it", ima, imaUrl,
            "https://www.maxisciences.com/", "script", false);
        row("entity domain", "||x.com^$domain=amazon.*", "http://x.com/a.js",
            "https://www.amazon.co.uk/", "script", true);
        row("entity domain: a name below another site", "||x.com^$domain=amazon.*",
            "http://x.com/a.js", "https://amazon.evil.com/", "script", false);
        row("entity domain: negated, elsewhere", "||x.com^$domain=~amazon.*", "http://x.com/a.js",
            "https://shop.example/", "script", true);
        // No address of its own, only its pages: found by the page's host, with and without
        // its public suffix.
        const char* onPages = "*$script,3p,domain=vipbox.*|my1ink.*|games.example";
        row("entity pages only", onPages, "http://ads.example/a.js", "https://www.vipbox.co.uk/",
            "script", true);
        row("entity pages only: the second", onPages, "http://ads.example/a.js",
            "https://my1ink.tel/", "script", true);
        row("entity pages only: a plain one beside", onPages, "http://ads.example/a.js",
            "https://games.example/", "script", true);
        row("entity pages only: another site", onPages, "http://ads.example/a.js",
            "https://vipbox.evil.com/", "script", false);
        row("entity pages only: with an expression", "/\\/[0-9a-f]{12}\\.js$/$domain=camvideos.*",
            "http://cdn.example/0123456789ab.js", "https://camvideos.org/", "script", true);
        // Stand-ins: "$redirect=" blocks and answers; "$redirect-rule=" only answers what
        // another rule blocks.
        row("redirect", "||ads.example^$script,redirect=noopjs", "http://ads.example/a.js", nullptr,
            "script", true, "noop.js");
        row("redirect: by the file's name", "||ads.example^$redirect=1x1.gif",
            "http://ads.example/p.gif", nullptr, "image", true, "1x1.gif");
        row("redirect: a stand-in not shipped blocks", "||ads.example^$redirect=nosuch.js",
            "http://ads.example/a.js", nullptr, "script", true);
        row("redirect-rule: alone, nothing", "||ads.example^$redirect-rule=noopjs",
            "http://ads.example/a.js", nullptr, "script", false);
        row("redirect-rule: for what is blocked", "||ads.example^\n*$script,redirect-rule=noopjs",
            "http://ads.example/a.js", nullptr, "script", true, "noop.js");
        row("redirect: the higher priority",
            "||ads.example^$script,redirect=noopjs\n"
            "||ads.example^$script,redirect-rule=googletagservices.com/gpt.js:10",
            "http://ads.example/gpt.js", nullptr, "script", true, "googletagservices_gpt.js");
        row("redirect: none of higher priority",
            "||ads.example^$redirect=noopjs\n||ads.example^$redirect-rule=none:5",
            "http://ads.example/a.js", nullptr, "script", true);
        row("redirect: an exception for every stand-in",
            "||ads.example^$redirect=noopjs\n@@||ads.example^$redirect-rule",
            "http://ads.example/a.js", nullptr, "script", true);
        row("redirect: an exception for that stand-in",
            "||ads.example^$redirect=noopjs\n@@||ads.example^$redirect=noop.js",
            "http://ads.example/a.js", nullptr, "script", true);
        row("redirect: an exception for another",
            "||ads.example^$redirect=noopjs\n"
            "@@||ads.example^$redirect-rule=1x1.gif",
            "http://ads.example/a.js", nullptr, "script", true, "noop.js");
        row("redirect: important beats its exception",
            "||ads.example^$redirect=noopjs,important\n@@||ads.example^$redirect-rule",
            "http://ads.example/a.js", nullptr, "script", true, "noop.js");
        row("redirect: not for a page", "||ads.example^$all,redirect=noopjs", "http://ads.example/",
            "", "document", true);
        // A page's "$document" exception lets the page itself through, not what it loads.
        row("document exception: the page's own requests",
            "||ads.example^\n"
            "@@||trusted.example^$document",
            "http://ads.example/a.js", "http://trusted.example/", "script", true);
        // "$strict1p": the page's very host; "$strict3p": any other, the same site or not.
        row("strict1p: the page's host", "||cdn.example^$strict1p", "http://cdn.example/a.js",
            "http://cdn.example/", "script", true);
        row("strict1p: another host of the site", "||cdn.example^$strict1p",
            "http://cdn.example/a.js", "http://www.cdn.example/", "script", false);
        row("strict3p: another host of the site", "||cdn.example^$strict3p",
            "http://cdn.example/a.js", "http://www.cdn.example/", "script", true);
        row("strict3p: the page's host", "||cdn.example^$strict3p", "http://cdn.example/a.js",
            "http://cdn.example/", "script", false);
        row("3p and strict3p: both", "||cdn.example^$3p,strict3p", "http://cdn.example/a.js",
            "http://www.cdn.example/", "script", false);
        // "$denyallow": every host but those, on the pages named.
        row("denyallow: another host", "*$script,3p,denyallow=googleapis.com,domain=games.example",
            "https://evil.example/x.js", "https://games.example/", "script", true);
        row("denyallow: a host allowed",
            "*$script,3p,denyallow=googleapis.com,domain=games.example",
            "https://ajax.googleapis.com/x.js", "https://games.example/", "script", false);
        row("denyallow: another page", "*$script,3p,denyallow=googleapis.com,domain=games.example",
            "https://evil.example/x.js", "https://news.example/", "script", false);
        row("denyallow with a ~: refused", "*$script,denyallow=~a.example,domain=games.example",
            "https://evil.example/x.js", "https://games.example/", "script", false);
        // "$to": the request's own host, as "domain=" is the page's.
        row("to: a host named", "/ads.js$script,to=example.com|~static.example.com",
            "http://www.example.com/ads.js", nullptr, "script", true);
        row("to: a host excepted", "/ads.js$script,to=example.com|~static.example.com",
            "http://static.example.com/ads.js", nullptr, "script", false);
        row("to: another host", "/ads.js$script,to=example.com|~static.example.com",
            "http://other.example/ads.js", nullptr, "script", false);
        row("to: a public suffix", ".com/c/*?s1=$doc,to=com", "http://x.com/c/a?s1=2", "",
            "document", true);
        row("to: any public suffix", "/ads.js$to=example.*", "http://cdn.example.co.uk/ads.js",
            nullptr, "script", true);
        row("to: an expression", "/ads.js$to=/^cdn[0-9]+\\.example$/",
            "http://cdn12.example/ads.js", nullptr, "script", true);
        row("to: an expression, not matching", "/ads.js$to=/^cdn[0-9]+\\.example$/",
            "http://cdnx.example/ads.js", nullptr, "script", false);
        // "domain=" by expression: the page's host it matches.
        row("domain: an expression",
            "||blogger.example/img/$domain=/^main\\.player[a-z0-9-]+\\.click$/",
            "http://blogger.example/img/1.png", "http://main.playerab-1.click/", "image", true);
        row("domain: an expression, not matching",
            "||blogger.example/img/$domain=/^main\\.player[a-z0-9-]+\\.click$/",
            "http://blogger.example/img/1.png", "http://main.player.click/", "image", false);
        row("domain: an expression with | and a name",
            "||ads.example^$domain=/^(a|b)\\.example$/|c.example", "http://ads.example/x",
            "http://b.example/", "image", true);
        row("domain: the name after an expression",
            "||ads.example^$domain=/^(a|b)\\.example$/|c.example", "http://ads.example/x",
            "http://c.example/", "image", true);
        row("domain: neither", "||ads.example^$domain=/^(a|b)\\.example$/|c.example",
            "http://ads.example/x", "http://d.example/", "image", false);
        row("domain: an expression excepted", "||ads.example^$domain=~/^safe\\./",
            "http://ads.example/x", "http://safe.site.example/", "image", false);
        row("domain: an expression excepted, other page", "||ads.example^$domain=~/^safe\\./",
            "http://ads.example/x", "http://news.example/", "image", true);
        // "$empty" and Adblock Plus's "$rewrite=abp-resource:": stand-ins under older names.
        row("empty: an empty answer", "||ads.example/x.js$script,empty", "http://ads.example/x.js",
            nullptr, "script", true, "empty");
        row("rewrite: Adblock Plus's stand-in",
            "||ads.example/v.mp4$rewrite=abp-resource:blank-mp4", "http://ads.example/v.mp4",
            nullptr, "media", true, "noop-1s.mp4");
        row("rewrite: anything else is skipped", "||ads.example^$rewrite=/x/y/",
            "http://ads.example/x", nullptr, "script", false);
        // uBlock Origin refuses the line: the block stands.
        row("important exception: refused", "||ads.example^\n@@||ads.example^$important",
            "http://ads.example/x.js", nullptr, "script", true);
        row("badfilter of a to= rule",
            "||a.example^$to=b.a.example\n||a.example^$to=b.a.example,badfilter",
            "http://b.a.example/x", nullptr, "script", false);
        // What is not supported is not applied at all.
        row("unsupported option", "||x.com^$csp=script-src 'none'", "http://x.com/", nullptr,
            "script", false);
        row("not for this engine", "!#if env_firefox\n||x.com^\n!#endif", "http://x.com/a", nullptr,
            "script", false);
        row("for this engine", "!#if env_chromium\n||x.com^\n!#endif", "http://x.com/a", nullptr,
            "script", true);
        row("else", "!#if env_firefox\n||y.com^\n!#else\n||x.com^\n!#endif", "http://x.com/a",
            nullptr, "script", true);
        row("comment", "! ||x.com^", "http://x.com/a", nullptr, "script", false);
    }

    void verdict() {
        QFETCH(QByteArray, rules);
        QFETCH(QByteArray, url);
        QFETCH(QByteArray, source);
        QFETCH(QByteArray, type);
        QFETCH(bool, blocked);
        QFETCH(QByteArray, standIn);
        const auto engine = Engine(rules);
        const auto v = engine->Match(url.toStdString(), source.toStdString(), TypeNamed(type));
        QCOMPARE(v.blocked, blocked);
        // A verdict gives the index of the list that decided, 0 for the one list Engine() adds,
        // and -1 when nothing is blocked, also when an exception let the request through.
        QCOMPARE(v.list, blocked ? 0 : -1);
        QCOMPARE(QByteArray::fromStdString(v.redirect), standIn);
    }

    // The hiding rule names this very site, so without the $elemhide exception the sheet would
    // hold .ad. The exception is a network rule, so this checks that the two kinds of rule work
    // together.
    void hidingExemptions() {
        const auto engine = Engine("@@||plain.example^$elemhide\nplain.example##.ad\n");
        QVERIFY(engine->HidingStyleSheet("http://plain.example/").empty());
    }

    void hiding_data() {
        QTest::addColumn<QByteArray>("rules");
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QByteArray>("css");
        QTest::newRow("site") << QByteArray("example.com##.ad")
                              << QByteArray("http://www.example.com/")
                              << QByteArray(".ad{display:none!important}\n");
        QTest::newRow("site with a trailing dot")
            << QByteArray("example.com##.ad\nshop.example.com#@#.ad\n")
            << QByteArray("http://www.example.com./")
            << QByteArray(".ad{display:none!important}\n");
        QTest::newRow("trailing dot: its exception")
            << QByteArray("example.com##.ad\nshop.example.com#@#.ad\n")
            << QByteArray("https://shop.example.com./") << QByteArray();
        QTest::newRow("other site")
            << QByteArray("example.com##.ad") << QByteArray("http://example.org/") << QByteArray();
        QTest::newRow("excluded subdomain")
            << QByteArray("example.com,~shop.example.com##.ad")
            << QByteArray("http://shop.example.com/") << QByteArray();
        QTest::newRow("exception for the site")
            << QByteArray("example.com##.ad\nwww.example.com#@#.ad")
            << QByteArray("http://www.example.com/") << QByteArray();
        QTest::newRow("exception everywhere")
            << QByteArray("example.com##.ad\n#@#.ad\nexample.com##.banner")
            << QByteArray("http://example.com/") << QByteArray(".banner{display:none!important}\n");
        QTest::newRow("one rule each, duplicates once")
            << QByteArray("a.com##div[title=\"AD\"]\na.com,b.com##.x\nb.com##.x")
            << QByteArray("http://b.a.com/")
            << QByteArray(
                   "div[title=\"AD\"]{display:none!important}\n.x{display:none!important}\n");
        QTest::newRow("entity") << QByteArray("amazon.*##.sponsored")
                                << QByteArray("https://www.amazon.de/")
                                << QByteArray(".sponsored{display:none!important}\n");
        QTest::newRow("entity: another suffix")
            << QByteArray("amazon.*##.sponsored") << QByteArray("https://amazon.co.uk/")
            << QByteArray(".sponsored{display:none!important}\n");
        QTest::newRow("entity: a name below another site")
            << QByteArray("amazon.*##.sponsored") << QByteArray("https://amazon.evil.com/")
            << QByteArray();
        QTest::newRow("entity: excluded")
            << QByteArray("amazon.*,~shop.amazon.*##.ad\namazon.*##.banner")
            << QByteArray("https://shop.amazon.fr/")
            << QByteArray(".banner{display:none!important}\n");
        QTest::newRow("entity: exception")
            << QByteArray("amazon.*##.ad\namazon.*##.banner\namazon.*#@#.ad")
            << QByteArray("https://www.amazon.com/")
            << QByteArray(".banner{display:none!important}\n");
        QTest::newRow("generic: not applied")
            << QByteArray("##.ad") << QByteArray("http://example.com/") << QByteArray();
        QTest::newRow("procedural: skipped") << QByteArray("example.com##.ad:has-text(Sponsored)")
                                             << QByteArray("http://example.com/") << QByteArray();
        QTest::newRow("a selector that would end the rule")
            << QByteArray("example.com##.ad{} body{display:none")
            << QByteArray("http://example.com/") << QByteArray();
        // A selector left open would take every rule after it: it costs only itself.
        const QByteArray after = "\nexample.com##.banner";
        const QByteArray banner = ".banner{display:none!important}\n";
        for (const auto& [name, selector] :
             {std::pair{"unclosed bracket", "div[title=\"AD\""},
              std::pair{"unclosed parenthesis", "div:not(.x"},
              std::pair{"unclosed double quote", "div[title=\"AD]"},
              std::pair{"unclosed single quote", "div[title='AD]"},
              std::pair{"brackets closed out of order", "div:not([title=x)]"},
              std::pair{"closing what was not opened", "div)"},
              std::pair{"escaped quote leaves the string open", R"(div[title="AD\"])"},
              std::pair{"escape at the end", ".ad\\"}})
            QTest::newRow(name) << "example.com##" + QByteArray(selector) + after
                                << QByteArray("http://example.com/") << banner;
        QTest::newRow("escaped bracket, quotes inside quotes")
            << QByteArray("example.com##.a\\[\nexample.com##div[title=\"it's (\"]") + after
            << QByteArray("http://example.com/")
            << QByteArray(".a\\[{display:none!important}\n"
                          "div[title=\"it's (\"]{display:none!important}\n") +
                   banner;
        QTest::newRow("scriptlet: skipped") << QByteArray("example.com##+js(nobab)")
                                            << QByteArray("http://example.com/") << QByteArray();
    }

    void hiding() {
        QFETCH(QByteArray, rules);
        QFETCH(QByteArray, page);
        QFETCH(QByteArray, css);
        const auto engine = Engine(rules);
        QCOMPARE(QByteArray::fromStdString(engine->HidingStyleSheet(page.toStdString())), css);
    }

    void skippedAreCounted() {
        const auto engine =
            Engine("||a.com^$removeparam=x\n||b.com^$csp=script-src 'none'\n##.generic\n"
                   "x.com##+js(set, a, 1)\nx.com#?#div:has-text(Ad)\n||c.com^\n"
                   "||d.com^$replace=/a$/b/\n||e.com^$redirect=noopjs\n");
        QCOMPARE(engine->NetworkRules(), std::size_t(3));
        QCOMPARE(engine->SkippedCount(), std::size_t(6));
        QCOMPARE(engine->skipped().at("option $removeparam"), std::size_t(1));
        QCOMPARE(engine->skipped().at("option $csp"), std::size_t(1));
        // Counted by the option itself, not by what follows a "$" in its value.
        QCOMPARE(engine->skipped().at("option $replace"), std::size_t(1));
        // A "$redirect=" is one rule, though it blocks and answers.
        QCOMPARE(engine->lists().front().rules, std::size_t(2));
        // Refused as uBlock Origin refuses them, and said so.
        const auto refused = Engine("@@||a.com^$important\n||b.com^$denyallow=~c.com\n");
        QCOMPARE(refused->skipped().at("exception marked $important"), std::size_t(1));
        QCOMPARE(refused->SkippedCount(), std::size_t(2));
    }

    // What a list says of itself, as its first lines say it, and what a fetched copy that is
    // no list looks like.
    void header_data() {
        // An empty dated means that no date is expected. Rows without a usable "Expires" expect 5
        // * 24 hours, the default lifetime.
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("isList");
        QTest::addColumn<QByteArray>("title");
        QTest::addColumn<int>("lifetimeHours");
        QTest::addColumn<QString>("dated");
        QTest::newRow("EasyList")
            << QByteArray("[Adblock Plus 2.0]\n! Version: 202612201247\n! Title: EasyList\n"
                          "! Last modified: 20 Dec 2026 12:47 UTC\n"
                          "! Expires: 6 days (update frequency)\n||ads.example^\n")
            << true << QByteArray("EasyList") << 6 * 24 << "2026-12-20T12:47:00Z";
        // A placeholder where the date belongs is no error: the text is still a list, only without
        // a date.
        QTest::newRow("Debian's copy: no date")
            << QByteArray("! Title: uBlock filters – Quick fixes\n! Expires: 12 hours\n"
                          "! Last modified: %timestamp%\n")
            << true << QByteArray("uBlock filters – Quick fixes") << 12 << QString();
        QTest::newRow("URLhaus") << QByteArray(
                                        "! Title: Online Malicious URL Blocklist\n"
                                        "! Updated: 2025-10-25T00:10:18Z\n"
                                        "! Expires: 12 hours (update frequency)\n1.1.104.12\n")
                                 << true << QByteArray("Online Malicious URL Blocklist") << 12
                                 << "2025-10-25T00:10:18Z";
        // The zone has to be taken into account: 11:37:05 at +0100 is 10:37:05 in UTC.
        QTest::newRow("a web server's date, in another zone")
            << QByteArray("! Title: x\n! Last modified: Sat, 20 Dec 2026 11:37:05 +0100\n") << true
            << QByteArray("x") << 5 * 24 << "2026-12-20T10:37:05Z";
        // With no zone given the time is taken as UTC, and missing seconds as zero.
        QTest::newRow("a leap day") << QByteArray("! Title: x\n! Updated: 2024-02-29 23:59\n")
                                    << true << QByteArray("x") << 5 * 24 << "2024-02-29T23:59:00Z";
        // A day the calendar does not have gives no date at all; it is not carried over into
        // March.
        QTest::newRow("no such day") << QByteArray("! Title: x\n! Updated: 2026-02-30\n") << true
                                     << QByteArray("x") << 5 * 24 << QString();
        // 30 days is cut to 14, so a list cannot put off its next update for longer than that.
        QTest::newRow("two weeks at most") << QByteArray("! Title: x\n! Expires: 30 days\n") << true
                                           << QByteArray("x") << 14 * 24 << QString();
        QTest::newRow("hours, as h") << QByteArray("! Title: x\n! Expires: 1 h\n") << true
                                     << QByteArray("x") << 1 << QString();
        QTest::newRow("no length: 5 days") << QByteArray("! Title: x\n! Expires: soon\n") << true
                                           << QByteArray("x") << 5 * 24 << QString();
        // The mark and the carriage returns must not hide the header or end up in its values. The
        // bracketed first line is enough to make this a list, even without a title.
        QTest::newRow("byte order mark, CRLF, no title")
            << QByteArray("\xEF\xBB\xBF[Adblock Plus 1.1]\r\n! Expires: 2 days\r\n") << true
            << QByteArray() << 2 * 24 << QString();
        // The title text is there, but not at the start of a line, so a page sent in place of the
        // list is not taken for one.
        QTest::newRow("a web page") << QByteArray("<!DOCTYPE html><title>! Title: x</title>")
                                    << false << QByteArray() << 5 * 24 << QString();
        // The header ends at the first rule. A title below it is neither read nor counted as a
        // sign of a list.
        QTest::newRow("a title after the rules") << QByteArray("||a.example^\n! Title: Late\n")
                                                 << false << QByteArray() << 5 * 24 << QString();
        QTest::newRow("another program's header") << QByteArray("[uBlock Origin]\n||a.example^\n")
                                                  << false << QByteArray() << 5 * 24 << QString();
        QTest::newRow("nothing") << QByteArray() << false << QByteArray() << 5 * 24 << QString();
    }
    void header() {
        QFETCH(QByteArray, text);
        QFETCH(bool, isList);
        QFETCH(QByteArray, title);
        QFETCH(int, lifetimeHours);
        QFETCH(QString, dated);
        const ListHeader h =
            ListHeader::Parse(std::string_view(text.constData(), std::size_t(text.size())));
        QCOMPARE(h.isList, isList);
        QCOMPARE(QByteArray::fromStdString(h.title), title);
        // Lifetime() is in seconds, the column in hours: 6 days are 144 hours, or 518400 seconds.
        QCOMPARE(h.Lifetime(), std::int64_t(lifetimeHours) * 3600);
        // The expected dates end in "Z", so Qt reads them as UTC and the result does not depend on
        // the zone of the machine running the test. A list without a date has 0.
        QCOMPARE(h.dated, dated.isEmpty()
                              ? std::int64_t(0)
                              : QDateTime::fromString(dated, Qt::ISODate).toSecsSinceEpoch());
    }

    void hostileAddresses() {
        // Addresses as long as the engine sends: answered, and by the rules.
        const auto engine = Engine("||ads.example^\n/a*b*c*d*e*f*g$image\n/x[a-z]+y/\n"
                                   "/(?=a)(a+)+\\1b/\n");
        const std::string longPath =
            "http://site.example/" + std::string(std::size_t(2) * 1024 * 1024, 'a');
        QVERIFY(!engine->Match(longPath, "http://site.example/", kImage).blocked);
        QVERIFY(
            engine->Match("http://ads.example/" + std::string(100000, '/'), "", kImage).blocked);
        QVERIFY(!engine->Match("not an address", "", kImage).blocked);
        QVERIFY(!engine->Match("http://", "", kImage).blocked);
        QVERIFY(!engine->Match("http://@:/", "", kImage).blocked);
        // Catastrophic backtracking in the backtracking engine: its caps end it, unmatched.
        QVERIFY(!engine->Match("http://site.example/" + std::string(30000, 'a') + "!b", "", kImage)
                     .blocked);
    }
};

// The tests need no event loop, so this main creates no application object.
QTEST_APPLESS_MAIN(FiltersTest)
#include "tst_filters.moc"
