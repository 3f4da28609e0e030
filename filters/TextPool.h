// Text kept for the life of the blocker in a few large blocks, instead of one allocation for
// each rule's few dozen bytes. What it hands out stays where it is until the pool goes.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace filters {

class TextPool {
public:
    // A copy of text that lives as long as the pool.
    std::string_view Keep(std::string_view text);
    std::size_t MemoryBytes() const { return bytes_; }

private:
    static constexpr std::size_t kBlock = std::size_t{64} * 1024;
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* free_ = nullptr;
    std::size_t left_ = 0;
    std::size_t bytes_ = 0;
};

} // namespace filters
