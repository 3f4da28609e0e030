// The few regular expressions of the lists that RE2 refuses (lookaheads, back-references), in
// PCRE2: a backtracking engine, so every match is capped in steps and depth, and one that
// reaches a cap matches nothing. A hostile address costs at most the cap, never the window.
#pragma once

#include <memory>
#include <string>
#include <string_view>

struct pcre2_real_code_8;

namespace filters {

class BacktrackingRegex {
    // Only Compile makes one.
    struct Made {
        explicit Made() = default;
    };

public:
    // Null if PCRE2 does not take the expression either.
    static std::unique_ptr<BacktrackingRegex> Compile(std::string_view expression,
                                                      bool caseSensitive);
    ~BacktrackingRegex();
    BacktrackingRegex(const BacktrackingRegex&) = delete;
    BacktrackingRegex& operator=(const BacktrackingRegex&) = delete;

    // Anywhere in text; false also when a cap is reached. Safe from any thread.
    bool PartialMatch(std::string_view text) const;
    const std::string& pattern() const { return pattern_; }
    bool caseSensitive() const { return caseSensitive_; }

    // Steps and nesting one match may take: far beyond what the lists' expressions need on any
    // real address, far below what takes a perceptible time.
    static constexpr unsigned kMatchLimit = 100000;
    static constexpr unsigned kDepthLimit = 1000;

    // Takes code.
    BacktrackingRegex(Made, pcre2_real_code_8* code, std::string pattern, bool caseSensitive);

private:
    pcre2_real_code_8* code_;
    std::string pattern_;
    bool caseSensitive_;
};

} // namespace filters
