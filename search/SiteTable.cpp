/*
 * Turns a typed query into a full https search address: SearchAddress finds the site's row with
 * Row and puts the percent-encoded query between the row's two fixed halves. Those halves are
 * copied unchanged, so whatever needs encoding in them must be encoded in the table already.
 */
#include "SiteTable.h"

namespace search {

// eBay's search page hands the query on to its CGI host (cgi.ebay.com), named percent-encoded
// in the cgiurl key.
const std::array<SiteRow, 4> kSiteTable{{
    {Site::eBay, "eBay", "search.ebay.com",
     "/search/search.dll?cgiurl=http%3A%2F%2Fcgi.ebay.com%2Fws%2F&krd=1&from=R8"
     "&MfcISAPICommand=GetResult&ht=1&SortProperty=MetaEndSort&query=",
     ""},
    {Site::Yahoo, "Yahoo", "search.auctions.yahoo.com", "/search/auc?alocale=0us&p=", "&auccat="},
    {Site::BidWay, "BidWay", "www.bidway.com",
     "/index.php?page=search_words&user_id=0&search_text=",
     "&phrase_match=all&search_limit=active&order_by=relevance&search_field=title&g=10"},
    {Site::Amazon, "Amazon", "www.amazon.com",
     "/exec/varzea/search-handle-url/ix%3Dauction%26fqp%3Dkeywords%01", ""},
}};

const SiteRow& Row(Site site) {
    // The enum value is the index, so the table's rows must stay in the order of Site.
    return kSiteTable[static_cast<std::size_t>(site)];
}

std::string PercentEncode(std::string_view utf8) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(utf8.size() * 3);
    for (const char c : utf8) {
        // Unsigned, because a plain char may be negative from 0x80 up and its shift would then
        // index kHex below zero: é, bytes C3 A9, comes out as "%C3%A9".
        const auto b = static_cast<unsigned char>(c);
        const bool unreserved = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ||
                                (b >= '0' && b <= '9') || b == '-' || b == '.' || b == '_' ||
                                b == '~';
        if (unreserved) {
            out += c;
        } else {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 0xF];
        }
    }
    return out;
}

std::string SearchAddress(Site site, std::string_view query) {
    const SiteRow& row = Row(site);
    std::string address = "https://";
    address += row.host;
    address += row.before;
    address += PercentEncode(query);
    address += row.after;
    return address;
}

} // namespace search
