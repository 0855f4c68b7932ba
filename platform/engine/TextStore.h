#pragma once
// Keeps the bytes of a result's texts in a few large blocks instead of one allocation per text.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

class TextStore {
public:
    explicit TextStore(std::vector<std::unique_ptr<char[]>> &blocks) : blocks_(blocks) {}
    const char *Add(const char *bytes, int len) {
        if (len > kBlock / 4) { // a long text gets a block of its own
            blocks_.push_back(std::make_unique_for_overwrite<char[]>(static_cast<size_t>(len)));
            std::memcpy(blocks_.back().get(), bytes, static_cast<size_t>(len));
            return blocks_.back().get();
        }
        if (free_ < len) {
            // Blocks grow from a small first one: a result of a few rows (opened thousands of times
            // in a row by a report) then costs one small allocation, not a large one that the
            // allocator must tidy up after on every release.
            const int size = std::max(nextSize_, len);
            nextSize_ = std::min(nextSize_ * 4, kBlock);
            blocks_.push_back(std::make_unique_for_overwrite<char[]>(static_cast<size_t>(size)));
            next_ = blocks_.back().get();
            free_ = size;
        }
        char *at = next_;
        std::memcpy(at, bytes, static_cast<size_t>(len));
        next_ += len;
        free_ -= len;
        return at;
    }

private:
    static constexpr int kBlock = 64 * 1024 - 64;
    std::vector<std::unique_ptr<char[]>> &blocks_;
    char *next_ = nullptr;
    int free_ = 0;
    int nextSize_ = 2048;
};
