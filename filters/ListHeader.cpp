/*
 * Turns the opening lines of a list's text into a ListHeader. Parse splits each "!" comment into
 * key and value, then hands the value to Duration, ParseDate or Version. The date forms take their
 * text apart with a Reader and end in Seconds, which checks the ranges and gets its day count from
 * DaysFromCivil. A reading that fails comes back as nullopt, which Parse stores as 0, so a bad
 * value never stops the lines after it from being read.
 */
#include "ListHeader.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace filters {

namespace {

constexpr std::size_t npos = std::string_view::npos;
// Lists keep their header in their first lines; nothing further down is read for it.
constexpr std::size_t kHeaderLines = 64;
// Bounds the work where the line count cannot, as with one huge line that has no line break.
constexpr std::size_t kHeaderBytes = std::size_t{16} * 1024;

// "\r" counts as a space, so Trim also takes off what a "\r\n" ending leaves behind.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameLetters(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return Lower(x) == Lower(y); });
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

// Reads a date piece by piece from the front of a string, each step taking what it read.
class Reader {
public:
    explicit Reader(std::string_view s)
        : s_(s) {}

    bool AtEnd() const { return s_.empty(); }
    std::string_view Rest() const { return s_; }
    void SkipSpaces() {
        while (!s_.empty() && IsSpace(s_.front()))
            s_.remove_prefix(1);
    }
    bool Take(char c) {
        if (s_.empty() || s_.front() != c)
            return false;
        s_.remove_prefix(1);
        return true;
    }
    // min to max digits, as a number.
    bool Number(std::size_t min, std::size_t max, int* out) {
        std::size_t n = 0;
        int value = 0;
        // Stops at max and leaves further digits for the next step: "202612" read as four digits
        // gives 2026 and leaves "12". The callers ask for nine digits at most, which an int holds.
        while (n < s_.size() && n < max && IsDigit(s_[n])) {
            value = value * 10 + (s_[n] - '0');
            ++n;
        }
        // Too few digits take nothing and leave *out as it was, so the caller can go on from the
        // same place.
        if (n < min)
            return false;
        s_.remove_prefix(n);
        *out = value;
        return true;
    }
    std::string_view Letters() {
        std::size_t n = 0;
        while (n < s_.size() && Lower(s_[n]) >= 'a' && Lower(s_[n]) <= 'z')
            ++n;
        const std::string_view word = s_.substr(0, n);
        s_.remove_prefix(n);
        return word;
    }

private:
    std::string_view s_;
};

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t y, std::int64_t m, std::int64_t d) {
    // The year is counted from March, so that a leap day falls at its very end; January and
    // February belong to the year before.
    y -= m <= 2 ? 1 : 0;
    // Eras are 400 years. Division rounds toward zero, so a negative year is first moved down to
    // get the floor.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    // Days since 1 March: 20 December has month index 9, so (153 * 9 + 2) / 5 = 275, and 275 + 20
    // - 1 = 294.
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 146097 days make an era, and 719468 moves day 0 to 1970-01-01. For 2026-12-20: 5 * 146097 +
    // 9790 - 719468 = 20807.
    return era * 146097 + doe - 719468;
}

bool LeapYear(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// Gives nullopt for a date that does not exist. Years start at 1990, so a result is never 0, which
// ListHeader keeps for "none". A second of 60 is let through for leap seconds and runs into the
// next minute.
std::optional<std::int64_t> Seconds(int y, int mon, int d, int h, int min, int s, int zone) {
    static constexpr std::array<int, 12> days = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 1990 || y > 9999 || mon < 1 || mon > 12 || d < 1 || h > 23 || min > 59 || s > 60)
        return std::nullopt;
    // The month has to be checked before this, as it is the index into days.
    const int last = days[static_cast<std::size_t>(mon - 1)] + (mon == 2 && LeapYear(y) ? 1 : 0);
    if (d > last)
        return std::nullopt;
    // The zone is seconds east, so it is taken away: 11:37 at +0100 is 10:37 UTC.
    return DaysFromCivil(y, mon, d) * 86400 + std::int64_t{h} * 3600 + std::int64_t{min} * 60 + s -
           zone;
}

// "hh:mm" with optional ":ss" and fraction.
bool Time(Reader& r, int* h, int* min, int* s) {
    if (!r.Number(1, 2, h) || !r.Take(':') || !r.Number(2, 2, min))
        return false;
    *s = 0;
    // Seconds may be missing and then stay 0. A fraction is read just to get past it to the zone,
    // and its value is dropped.
    if (r.Take(':') && r.Number(2, 2, s) && r.Take('.')) {
        int fraction = 0;
        (void)r.Number(1, 9, &fraction);
    }
    return true;
}

// "Z", "UTC", "GMT", "+01:00", "-0500"; none is UTC. Seconds east of UTC.
bool Zone(Reader& r, int* zone) {
    *zone = 0;
    r.SkipSpaces();
    // The end has to be ruled out here, because rest.front() below needs a character.
    if (r.AtEnd() || r.Take('Z'))
        return true;
    const std::string_view rest = r.Rest();
    if (rest.front() == '+' || rest.front() == '-') {
        const int sign = rest.front() == '-' ? -1 : 1;
        (void)r.Take(rest.front());
        int h = 0;
        int m = 0;
        if (!r.Number(2, 2, &h))
            return false;
        (void)r.Take(':');
        if (!r.Number(2, 2, &m) || h > 14 || m > 59)
            return false;
        *zone = sign * (h * 3600 + m * 60);
        return true;
    }
    // Words after the date that name no zone ("(update frequency)") leave it UTC; a zone by
    // another name cannot be placed.
    const std::string_view word = r.Letters();
    // "(update frequency)" starts with no letter, so word is empty and UTC stands; "EST" makes the
    // whole date fail.
    return word.empty() || SameLetters(word, "UTC") || SameLetters(word, "GMT");
}

std::optional<std::int64_t> Iso(std::string_view text) {
    Reader r(text);
    int y = 0;
    int mon = 0;
    int d = 0;
    if (!r.Number(4, 4, &y) || !r.Take('-') || !r.Number(1, 2, &mon) || !r.Take('-') ||
        !r.Number(1, 2, &d))
        return std::nullopt;
    int h = 0;
    int min = 0;
    int s = 0;
    // A "T" or a space after the day promises a time, and without one the date is refused.
    // "2026-12-20" by itself is midnight UTC.
    if (r.Take('T') || r.Take(' ')) {
        r.SkipSpaces();
        if (!Time(r, &h, &min, &s))
            return std::nullopt;
    }
    int zone = 0;
    if (!Zone(r, &zone))
        return std::nullopt;
    return Seconds(y, mon, d, h, min, s, zone);
}

std::optional<std::int64_t> Written(std::string_view text) {
    static constexpr std::array<std::string_view, 12> months = {
        "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
    Reader r(text);
    // A day's name first: "Sat, ".
    const std::string_view weekday = r.Letters();
    // A leading word without its comma is refused, so "Dec 20 2026" is not read.
    if (!weekday.empty() && !r.Take(','))
        return std::nullopt;
    r.SkipSpaces();
    int d = 0;
    if (!r.Number(1, 2, &d))
        return std::nullopt;
    r.SkipSpaces();
    (void)r.Take('-');
    const std::string_view month = r.Letters();
    if (month.size() < 3)
        return std::nullopt;
    // Three letters decide, in either case: "Dec", "dec" and "December" all give 12.
    const auto* const found = std::find_if(months.begin(), months.end(), [&](std::string_view m) {
        return SameLetters(month.substr(0, 3), m);
    });
    if (found == months.end())
        return std::nullopt;
    const int mon = static_cast<int>(found - months.begin()) + 1;
    r.SkipSpaces();
    (void)r.Take('-');
    int y = 0;
    if (!r.Number(4, 4, &y))
        return std::nullopt;
    int h = 0;
    int min = 0;
    int s = 0;
    r.SkipSpaces();
    // A digit after the year must begin a time; anything else is left to Zone, with the time at
    // midnight.
    if (!r.AtEnd() && IsDigit(r.Rest().front()) && !Time(r, &h, &min, &s))
        return std::nullopt;
    int zone = 0;
    if (!Zone(r, &zone))
        return std::nullopt;
    return Seconds(y, mon, d, h, min, s, zone);
}

// EasyList's "! Version: 202612201247": a date and a time in digits.
std::optional<std::int64_t> Version(std::string_view text) {
    Reader r(text);
    int y = 0;
    int mon = 0;
    int d = 0;
    int h = 0;
    int min = 0;
    if (!r.Number(4, 4, &y) || !r.Number(2, 2, &mon) || !r.Number(2, 2, &d))
        return std::nullopt;
    // An hour needs its minutes: "20261220" is midnight, "202612201247" is 12:47, and "2026122012"
    // is refused.
    if (r.Number(2, 2, &h) && !r.Number(2, 2, &min))
        return std::nullopt;
    // Digits left over mean a plain version number and not a date.
    if (!r.AtEnd() && IsDigit(r.Rest().front()))
        return std::nullopt;
    return Seconds(y, mon, d, h, min, 0, 0);
}

// How long "12 hours", "6 days (update frequency)" or "4d" is; 0 if it says no length.
std::int64_t Duration(std::string_view text) {
    Reader r(text);
    int n = 0;
    if (!r.Number(1, 6, &n))
        return 0;
    r.SkipSpaces();
    const std::string_view unit = r.Letters();
    if (!unit.empty() && Lower(unit.front()) == 'h')
        return std::int64_t{n} * 3600;
    // A bare number counts as days, so "4" and "4d" are both 345600. The unit goes by its first
    // letter, and one that is neither "h" nor "d" gives 0.
    if (unit.empty() || Lower(unit.front()) == 'd')
        return std::int64_t{n} * 86400;
    return 0;
}

} // namespace

std::optional<std::int64_t> ListHeader::ParseDate(std::string_view text) {
    text = Trim(text);
    if (text.empty())
        return std::nullopt;
    // No text fits both forms: Iso needs four digits at the front, Written has at most two before
    // the month's name.
    if (auto iso = Iso(text))
        return iso;
    return Written(text);
}

ListHeader ListHeader::Parse(std::string_view text) {
    ListHeader header;
    text = text.substr(0, kHeaderBytes);
    // A UTF-8 byte order mark would hide the "[" or "!" that the first line is judged by.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    for (std::size_t n = 0; n < kHeaderLines && !text.empty(); ++n) {
        const std::size_t end = text.find('\n');
        const std::string_view line = Trim(text.substr(0, end));
        // The last line may have no "\n"; npos + 1 would wrap to 0 and the same line would be read
        // again.
        text.remove_prefix(end == npos ? text.size() : end + 1);
        if (line.empty())
            continue;
        if (n == 0 && line.front() == '[') {
            // Compares 13 characters, so whatever version follows the name is accepted.
            header.isList = SameLetters(line.substr(0, 13), "[Adblock Plus");
            continue;
        }
        // The header ends where the rules begin.
        if (line.front() != '!')
            break;
        const std::string_view comment = Trim(line.substr(1));
        // The first colon splits, so those in a time such as "11:37" stay in the value.
        const std::size_t colon = comment.find(':');
        if (colon == npos)
            continue;
        const std::string_view key = Trim(comment.substr(0, colon));
        const std::string_view value = Trim(comment.substr(colon + 1));
        // The first title that is not empty wins, and it marks the text as a list even without the
        // "[" line.
        if (SameLetters(key, "Title") && header.title.empty() && !value.empty()) {
            header.title = std::string(value);
            header.isList = true;
        } else if (SameLetters(key, "Expires") && header.expires == 0) {
            header.expires = Duration(value);
        } else if (header.dated == 0 &&
                   (SameLetters(key, "Last modified") || SameLetters(key, "Updated") ||
                    SameLetters(key, "TimeUpdated"))) {
            // An unreadable date leaves 0, so a later date comment still gets its turn; once one
            // is read, the rest are passed over.
            header.dated = ParseDate(value).value_or(0);
        } else if (header.dated == 0 && SameLetters(key, "Version")) {
            header.dated = Version(value).value_or(0);
        }
    }
    return header;
}

std::int64_t ListHeader::Lifetime() const {
    // Checked before the clamp, which would turn a missing length into an hour.
    if (expires <= 0)
        return kDefaultLifetime;
    // "6 days" stays 518400, while "30 days" is cut from 2592000 to 1209600.
    return std::clamp(expires, kShortestLifetime, kLongestLifetime);
}

} // namespace filters
