// What a request is for, as filter lists name it. Plain C++: no Qt.
#pragma once

#include <cstdint>

namespace filters {

enum ResourceType : std::uint32_t {
    kDocument = 1U << 0,
    kSubdocument = 1U << 1,
    kStylesheet = 1U << 2,
    kScript = 1U << 3,
    kImage = 1U << 4,
    kFont = 1U << 5,
    kMedia = 1U << 6,
    kObject = 1U << 7,
    kXmlHttpRequest = 1U << 8,
    kWebSocket = 1U << 9,
    kPing = 1U << 10,
    kOther = 1U << 11,
    kPopup = 1U << 12,
    // Exceptions only: no element hiding on the page they match.
    kElementHiding = 1U << 13,
};

// A rule that names no type applies to every request but a page's own document and pop-ups.
inline constexpr std::uint32_t kDefaultTypes = kSubdocument | kStylesheet | kScript | kImage |
                                               kFont | kMedia | kObject | kXmlHttpRequest |
                                               kWebSocket | kPing | kOther;
inline constexpr std::uint32_t kAllTypes = kDefaultTypes | kDocument | kPopup;

} // namespace filters
