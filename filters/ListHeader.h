// What a filter list says of itself in its first lines: that it is one, its title, how long a
// copy of it lasts and when it was made. Read before a fetched copy is trusted, so it takes any
// bytes at all.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace filters {

struct ListHeader {
    // "[Adblock Plus 2.0]" as its first line, or "! Title:" among its first comments.
    bool isList = false;
    std::string title;
    // "! Expires: 12 hours", "! Expires: 6 days (update frequency)": in seconds; 0 if not said.
    std::int64_t expires = 0;
    // "! Last modified:", "! Updated:", "! TimeUpdated:" or "! Version: 202612201247": seconds
    // since 1970 (UTC); 0 if none can be read ("%timestamp%", as Debian's copies have).
    std::int64_t dated = 0;

    static ListHeader Parse(std::string_view text);

    // How long a copy lasts: what the list says, kept between an hour and two weeks; 5 days
    // where it says nothing.
    std::int64_t Lifetime() const;
    static constexpr std::int64_t kDefaultLifetime = std::int64_t{5} * 86400;
    static constexpr std::int64_t kShortestLifetime = 3600;
    static constexpr std::int64_t kLongestLifetime = std::int64_t{14} * 86400;

    // A date as lists and web servers write it: "2025-10-25T00:10:18Z", "20 Dec 2026 11:37 UTC",
    // "Sat, 20 Dec 2026 11:37:05 GMT", "2026-12-20 11:37 +0100". Seconds since 1970 (UTC).
    static std::optional<std::int64_t> ParseDate(std::string_view text);
};

} // namespace filters
