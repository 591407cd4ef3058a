#include "link/receiver.h"

#include <algorithm>
#include <cstring>

#include "link/framing.h"

namespace gf::link {

std::size_t Receiver::append(std::span<const std::uint8_t> block) {
    if (block.empty()) {
        return 0;
    }
    std::size_t dropped = 0;
    const std::size_t capacity = accumulation_.size();
    if (block.size() >= capacity) {
        dropped = fill_ + block.size() - capacity;
        block = block.last(capacity);
        fill_ = 0;
    } else if (fill_ + block.size() > capacity) {
        dropped = fill_ + block.size() - capacity;
        std::memmove(accumulation_.data(), accumulation_.data() + dropped, fill_ - dropped);
        fill_ -= dropped;
    }
    std::memcpy(accumulation_.data() + fill_, block.data(), block.size());
    fill_ += block.size();
    return dropped;
}

std::size_t Receiver::extractFrame(std::size_t& scan) {
    for (;;) {
        while (scan < fill_ && accumulation_[scan] != kDelimiter) {
            ++scan;
        }
        if (scan >= fill_) {
            return 0;
        }
        std::size_t length = 0;
        frame_[length++] = accumulation_[scan++];
        if (scan >= fill_) {
            return 0;
        }
        if (accumulation_[scan] == kDelimiter) {
            continue;  // the byte copied closed an earlier frame; this one opens the next
        }
        while (scan < fill_) {
            const std::uint8_t b = accumulation_[scan++];
            if (length < frame_.size()) {
                frame_[length++] = b;
            }
            if (b == kDelimiter) {
                // A truncated frame lacks its closing delimiter, so it decodes as undecodable.
                return length;
            }
        }
        return 0;
    }
}

void Receiver::keepFrom(std::size_t from) {
    while (from < fill_ && accumulation_[from] != kDelimiter) {
        ++from;
    }
    const std::size_t rest = fill_ - from;
    std::memmove(accumulation_.data(), accumulation_.data() + from, rest);
    fill_ = rest;
}

}  // namespace gf::link
