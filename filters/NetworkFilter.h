// One blocking or exception rule of a filter list, and how it matches a request.
#pragma once

#include "ResourceType.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

namespace filters {

class BacktrackingRegex;

// A request as the rules see it: its address lower-cased (and as sent, for match-case rules),
// where its host is in it, and the document it comes from.
struct RequestView {
    std::string_view url;
    std::string_view lowerUrl;
    std::size_t hostBegin = 0;
    std::size_t hostEnd = 0;
    std::string_view host;
    std::string_view sourceHost;
    std::uint32_t type = kOther;
    bool thirdParty = false;

    // The page's host (or the request's) without its public suffix, for "example.*" rules:
    // found once a request, when a rule first asks, not once a rule.
    std::string_view Bare(bool ofRequest) const;

private:
    mutable std::array<std::string, 2> bare_;
    mutable std::array<bool, 2> bareKnown_{};
};

class NetworkFilter {
public:
    enum class Anchor : std::uint8_t { None, Start, Host };
    enum class Party : std::uint8_t { Any, First, Third };
    // "$strict1p": the page's very host, not only its site; "$strict3p": any other host.
    enum class Strict : std::uint8_t { Any, SameHost, OtherHost };

    NetworkFilter();
    ~NetworkFilter();
    NetworkFilter(NetworkFilter&&) noexcept;
    NetworkFilter& operator=(NetworkFilter&&) noexcept;

    // The address part: "*" any text, "^" a separator or the end, lower-cased unless matchCase.
    std::string_view Pattern() const { return {pattern_, patternSize_}; }
    // Text that outlives the rule (the parsed lists' pool): a hundred thousand rules stay small.
    void SetPattern(std::string_view kept);

    std::uint32_t types = kDefaultTypes;
    std::uint16_t list = 0;
    Anchor anchor = Anchor::None;
    Party party = Party::Any;
    Strict strict = Strict::Any;
    bool endAnchor : 1 = false;
    bool exception : 1 = false;
    bool important : 1 = false;
    bool matchCase : 1 = false;
    // "$redirect-rule=": not a block of its own, but the stand-in for a request that is blocked.
    bool redirectRule : 1 = false;
    // What few rules have, kept apart so that the many bare-host rules stay small.
    struct Extra {
        // The documents it applies on (domain=), and those it does not (~).
        std::vector<std::string> domains;
        std::vector<std::string> notDomains;
        // Whether any of them (or of the targets') is "example.*".
        bool entities = false;
        // "domain=/^ads\.[a-z]+\.com$/" and the like: the hosts an expression matches.
        struct HostExpression {
            std::unique_ptr<re2::RE2> regex;
            bool negated = false;
            // Of the request's host ("$to="), not the page's.
            bool request = false;
        };
        // The request's own host ("$to=", "$denyallow=" as "~"), as domains are the page's,
        // and expressions of either: fewer rules still have them, kept apart again.
        struct Targets {
            std::vector<std::string> to;
            std::vector<std::string> notTo;
            std::vector<HostExpression> expressions;
        };
        std::unique_ptr<Targets> targets;
        Targets& TargetsOf();
        std::unique_ptr<re2::RE2> regex;
        // An expression RE2 refuses, in PCRE2 under its caps.
        std::unique_ptr<BacktrackingRegex> backtracking;
        // The stand-in's file, "none" for none, or empty: an exception for every stand-in.
        std::string redirect;
        int priority = 0;
    };
    std::unique_ptr<Extra> extra;
    Extra& MoreOf();
    bool HasRegex() const { return extra && (extra->regex || extra->backtracking); }
    // A "/regex/" rule's expression.
    std::string RegexPattern() const;
    bool HasDomains() const {
        return extra && (!extra->domains.empty() || !extra->notDomains.empty() || extra->targets);
    }
    // A host's expression, for "domain=" or "$to="; false if RE2 does not take it.
    bool AddHostExpression(std::string_view expression, bool negated, bool request);

    // "||host^" with nothing else: looked up by host, not by token.
    bool IsHostOnly() const;
    // Compiles a "/regex/" rule: in RE2, else (lookaheads, back-references) in PCRE2; false if
    // neither takes it.
    bool SetRegex(std::string_view expression);
    NetworkFilter Copy() const;
    // What the rule does, whatever way it was written: options in any order or by any of their
    // names, domains in any order. The same rule has the same key.
    std::string Key() const;

    bool Matches(const RequestView& request) const;
    bool MatchesAddress(const RequestView& request) const;
    // As if its pattern were pattern: the index keeps bare-host rules as their host alone, with
    // one rule standing for the rest of all those that are alike.
    bool Matches(const RequestView& request, std::string_view pattern) const;

private:
    bool MatchesOptions(const RequestView& request) const;
    // Whether host passes the rule's domains: the page's (domain=) or the request's ($to=).
    bool Covers(const RequestView& view, bool request) const;
    bool MatchesPattern(const RequestView& request, std::string_view pattern) const;

    const char* pattern_ = "";
    std::uint32_t patternSize_ = 0;
};

// Whether host is domain or one of its subdomains.
bool IsSameOrSubdomain(std::string_view host, std::string_view domain);
// How much of host a rule's domain covers, or 0: "example.com" covers "shop.example.com", and
// "example.*" the site under any public suffix ("www.example.co.uk"). bare is host without its
// public suffix ("www.example").
std::size_t DomainCover(std::string_view host, std::string_view bare, std::string_view domain);
bool IsEntity(std::string_view domain);
// The text with A-Z as a-z and every other byte as it was: addresses and rules are ASCII where
// case matters.
std::string AsciiLower(std::string_view s);
// The key hosts and tokens are filed under.
std::size_t HashOf(std::string_view s);

} // namespace filters
