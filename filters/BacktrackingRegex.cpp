#include "BacktrackingRegex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace filters {

namespace {

// One a thread: a match's scratch space and its caps, made once.
struct Scratch {
    pcre2_match_data* data = pcre2_match_data_create(1, nullptr);
    pcre2_match_context* context = [] {
        pcre2_match_context* c = pcre2_match_context_create(nullptr);
        pcre2_set_match_limit(c, BacktrackingRegex::kMatchLimit);
        pcre2_set_depth_limit(c, BacktrackingRegex::kDepthLimit);
        return c;
    }();
    Scratch() = default;
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    ~Scratch() {
        pcre2_match_data_free(data);
        pcre2_match_context_free(context);
    }
};

} // namespace

BacktrackingRegex::BacktrackingRegex(Made, pcre2_real_code_8* code, std::string pattern,
                                     bool caseSensitive)
    : code_(code)
    , pattern_(std::move(pattern))
    , caseSensitive_(caseSensitive) {}

BacktrackingRegex::~BacktrackingRegex() {
    pcre2_code_free(code_);
}

std::unique_ptr<BacktrackingRegex> BacktrackingRegex::Compile(std::string_view expression,
                                                              bool caseSensitive) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    // Addresses are bytes: no UTF checks to fail on a hostile one.
    pcre2_code* code =
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(expression.data()), expression.size(),
                      (caseSensitive ? 0U : PCRE2_CASELESS) | PCRE2_NEVER_UTF | PCRE2_NEVER_UCP |
                          PCRE2_NEVER_BACKSLASH_C,
                      &error, &offset, nullptr);
    if (!code)
        return nullptr;
    // Machine code where PCRE2 has it: the same caps, a fraction of the time.
    (void)pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    return std::make_unique<BacktrackingRegex>(Made(), code, std::string(expression),
                                               caseSensitive);
}

bool BacktrackingRegex::PartialMatch(std::string_view text) const {
    thread_local Scratch scratch;
    if (!scratch.data || !scratch.context)
        return false;
    const int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0,
                               scratch.data, scratch.context);
    return rc >= 0;
}

} // namespace filters
