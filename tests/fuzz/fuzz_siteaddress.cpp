// libFuzzer target: any bytes as the typed query, and every site's search address checked whole.
// The fixed parts are written out here, not read from the site table, so that a change to the
// table's text is caught as well as a change to the query's encoding.
#include "search/SiteTable.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

namespace {

struct Expected {
    search::Site site;
    std::string_view name;
    std::string_view host;
    std::string_view before;
    std::string_view after;
};

constexpr Expected kExpected[] = {
    {search::Site::eBay, "eBay", "search.ebay.com",
     "/search/search.dll?cgiurl=http%3A%2F%2Fcgi.ebay.com%2Fws%2F&krd=1&from=R8"
     "&MfcISAPICommand=GetResult&ht=1&SortProperty=MetaEndSort&query=",
     ""},
    {search::Site::Yahoo, "Yahoo", "search.auctions.yahoo.com",
     "/search/auc?alocale=0us&p=", "&auccat="},
    {search::Site::BidWay, "BidWay", "www.bidway.com",
     "/index.php?page=search_words&user_id=0&search_text=",
     "&phrase_match=all&search_limit=active&order_by=relevance&search_field=title&g=10"},
    {search::Site::Amazon, "Amazon", "www.amazon.com",
     "/exec/varzea/search-handle-url/ix%3Dauction%26fqp%3Dkeywords%01", ""},
};

[[noreturn]] void Fail(const Expected& e, const char* what) {
    std::cerr << e.name << ": " << what << std::endl;
    std::abort();
}

bool Unreserved(unsigned char b) {
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
           b == '.' || b == '_' || b == '~';
}

// Upper-case hex only: %2b is not what the sites are sent.
int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void Check(const Expected& e, std::string_view query) {
    // The table row itself: same site, same text, in the same place.
    const search::SiteRow& row = search::Row(e.site);
    if (row.site != e.site || row.name != e.name || row.host != e.host || row.before != e.before ||
        row.after != e.after)
        Fail(e, "site table row changed");

    const std::string address = search::SearchAddress(e.site, query);
    const std::string prefix = "https://" + std::string(e.host) + std::string(e.before);
    const std::string_view whole(address);
    if (whole.size() < prefix.size() + e.after.size())
        Fail(e, "address shorter than its fixed parts");
    if (whole.substr(0, prefix.size()) != prefix)
        Fail(e, "address does not start with https://, host and the text before the query");
    if (whole.substr(whole.size() - e.after.size()) != e.after)
        Fail(e, "address does not end with the text after the query");

    const std::string_view middle =
        whole.substr(prefix.size(), whole.size() - prefix.size() - e.after.size());
    std::string decoded;
    for (std::size_t i = 0; i < middle.size(); ++i) {
        const auto b = static_cast<unsigned char>(middle[i]);
        if (Unreserved(b)) {
            decoded += static_cast<char>(b);
            continue;
        }
        if (b != '%')
            Fail(e, "query part holds a byte that is neither unreserved nor %XX");
        if (i + 2 >= middle.size())
            Fail(e, "query part ends inside a %XX");
        const int high = HexDigit(middle[i + 1]);
        const int low = HexDigit(middle[i + 2]);
        if (high < 0 || low < 0)
            Fail(e, "query part has a %XX that is not two upper-case hex digits");
        const auto value = static_cast<unsigned char>(high * 16 + low);
        // Unreserved bytes go as they are, so each query has one encoding only.
        if (Unreserved(value))
            Fail(e, "query part encodes an unreserved byte");
        decoded += static_cast<char>(value);
        i += 2;
    }
    if (decoded != query)
        Fail(e, "query part does not decode to the typed bytes");
    if (middle != search::PercentEncode(query))
        Fail(e, "query part differs from PercentEncode of the query");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (search::kSiteTable.size() != std::size(kExpected))
        std::abort();
    const std::string_view query(reinterpret_cast<const char*>(data), size);
    for (std::size_t i = 0; i < std::size(kExpected); ++i) {
        if (search::kSiteTable[i].site != kExpected[i].site)
            Fail(kExpected[i], "site table out of search order");
        Check(kExpected[i], query);
    }
    return 0;
}
