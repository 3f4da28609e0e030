#include "TextPool.h"

#include <cstring>

namespace filters {

std::string_view TextPool::Keep(std::string_view text) {
    if (text.empty())
        return {};
    // A long text gets a block of its own, so that the current one's room is not lost.
    if (text.size() > kBlock / 8) {
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(text.size()));
        bytes_ += text.size();
        std::memcpy(blocks_.back().get(), text.data(), text.size());
        return {blocks_.back().get(), text.size()};
    }
    if (text.size() > left_) {
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlock));
        bytes_ += kBlock;
        free_ = blocks_.back().get();
        left_ = kBlock;
    }
    std::memcpy(free_, text.data(), text.size());
    const std::string_view kept(free_, text.size());
    free_ += text.size();
    left_ -= text.size();
    return kept;
}

} // namespace filters
