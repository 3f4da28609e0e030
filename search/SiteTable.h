// The four auction sites and their search addresses. Plain C++: no Qt, no window code.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace search {

enum class Site : std::size_t { eBay, Yahoo, BidWay, Amazon };

// One row of the site table: the address is "https://" + host + before + query + after.
// Always https: the query, and the page that answers it, never cross the network in the clear.
struct SiteRow {
    Site site;
    std::string_view name;
    std::string_view host;
    std::string_view before;
    std::string_view after;
};

// In search order; every handler that walks the sites walks them in this order.
extern const std::array<SiteRow, 4> kSiteTable;

const SiteRow& Row(Site site);

// The query's UTF-8 bytes, with every byte but A-Z a-z 0-9 - . _ ~ written as %XX (upper-case).
std::string PercentEncode(std::string_view utf8);

// The full search address of a site for a query typed as UTF-8 text.
std::string SearchAddress(Site site, std::string_view query);

} // namespace search
