// Reads filter lists in the syntax of EasyList and uBlock Origin's own lists. What it supports
// becomes rules; every other rule is skipped whole and counted by why, never half-applied.
#pragma once

#include "NetworkFilter.h"
#include "TextPool.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace filters {

// "host##selector" and its "#@#" exception.
struct HidingRule {
    std::vector<std::string> domains;
    std::vector<std::string> notDomains;
    std::string selector;
    bool exception = false;
    std::uint16_t list = 0;
};

struct ParsedRules {
    // The network rules' patterns, for as long as the rules are asked: kept past Build.
    TextPool text;
    std::vector<NetworkFilter> network;
    // Each network rule's text as a "$badfilter" names it, hashed.
    std::vector<std::size_t> networkKeys;
    // The line each network rule came from: "$redirect=" and "*$domain=a|b" make more than one.
    std::vector<std::uint32_t> networkLines;
    std::uint32_t lines = 0;
    std::vector<std::size_t> badfilters;
    // Rules taken, one a line.
    std::size_t taken = 0;
    // The stand-ins "$redirect=" may name, by each of their names: the shipped file's name.
    std::map<std::string, std::string, std::less<>> resources;
    std::vector<HidingRule> hiding;
    std::map<std::string, std::size_t> skipped;
};

class FilterParser {
public:
    FilterParser(ParsedRules& out, std::uint16_t list);

    // A whole list; lines may end in "\n" or "\r\n".
    void Feed(std::string_view text);
    void Line(std::string_view raw);

    // How each rule that is not taken is counted.
    static constexpr std::string_view kGenericHiding = "element hiding on every site";
    static constexpr std::string_view kExtendedHiding = "procedural or style element hiding";
    static constexpr std::string_view kScriptlet = "scriptlet injection";
    static constexpr std::string_view kHtmlFilter = "HTML filtering";
    static constexpr std::string_view kUnknownStandIn = "$redirect-rule to a stand-in not shipped";
    static constexpr std::string_view kBadRegex = "regular expression neither RE2 nor PCRE2 takes";
    static constexpr std::string_view kMatchesAll = "matches every address";
    static constexpr std::string_view kUnsafeSelector = "selector that is not one CSS rule";

private:
    void Directive(std::string_view line);
    bool Cosmetic(std::string_view line);
    void Network(std::string_view line);
    void Skip(std::string_view why);

    ParsedRules& out_;
    std::uint16_t list_;
    // "!#if" blocks: whether each open one is taken.
    std::vector<bool> conditions_;
};

} // namespace filters
