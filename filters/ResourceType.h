// What a request is for, as filter lists name it. Plain C++: no Qt.
#pragma once

#include <cstdint>

namespace filters {

enum ResourceType : std::uint32_t {
    kDocument = 1u << 0,
    kSubdocument = 1u << 1,
    kStylesheet = 1u << 2,
    kScript = 1u << 3,
    kImage = 1u << 4,
    kFont = 1u << 5,
    kMedia = 1u << 6,
    kObject = 1u << 7,
    kXmlHttpRequest = 1u << 8,
    kWebSocket = 1u << 9,
    kPing = 1u << 10,
    kOther = 1u << 11,
    kPopup = 1u << 12,
    // Exceptions only: no element hiding on the page they match.
    kElementHiding = 1u << 13,
};

// A rule that names no type applies to every request but a page's own document and pop-ups.
inline constexpr std::uint32_t kDefaultTypes = kSubdocument | kStylesheet | kScript | kImage |
                                               kFont | kMedia | kObject | kXmlHttpRequest |
                                               kWebSocket | kPing | kOther;
inline constexpr std::uint32_t kAllTypes = kDefaultTypes | kDocument | kPopup;

} // namespace filters
