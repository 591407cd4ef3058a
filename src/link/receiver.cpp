#include "link/receiver.h"

#include <algorithm>
#include <cstring>

namespace gf::link {

Receiver::Receiver(std::size_t accumulationSize, std::size_t frameSize)
    : accumulationSize_(std::max<std::size_t>(accumulationSize, 3)),
      frame_(std::max<std::size_t>(frameSize, 1)) {}

std::size_t Receiver::cut(std::span<const std::uint8_t> block, std::size_t& dropped) {
    const std::uint8_t* const begin = block.data();
    const std::uint8_t* const end = begin + block.size();
    const std::uint8_t* p = begin;
    if (length_ == 0) {
        p = static_cast<const std::uint8_t*>(std::memchr(p, kDelimiter, block.size()));
        if (p == nullptr) {
            return block.size();
        }
        frame_[0] = kDelimiter;
        length_ = 1;
        ++p;
    }
    if (length_ == 1) {
        while (p < end && *p == kDelimiter) {
            ++p;
        }
    }
    while (p < end) {
        const auto* close = static_cast<const std::uint8_t*>(
            std::memchr(p, kDelimiter, static_cast<std::size_t>(end - p)));
        const std::uint8_t* const stop = close != nullptr ? close + 1 : end;
        // The frame with these bytes, its closing delimiter included when it came.
        const std::size_t run = static_cast<std::size_t>(stop - p);
        if (length_ + run > accumulationSize_ ||
            (close == nullptr && length_ + run == accumulationSize_)) {
            // No room left for a closing delimiter: give the frame up where it reaches the
            // limit and look for the next opening delimiter after that.
            const std::size_t taken = accumulationSize_ - length_;
            dropped += accumulationSize_;
            length_ = 0;
            return static_cast<std::size_t>(p - begin) + taken;
        }
        if (length_ < frame_.size()) {
            const std::size_t room = frame_.size() - length_;
            // A cut-short frame is stored without its closing delimiter.
            std::memcpy(frame_.data() + length_, p, std::min(run, room));
        }
        length_ += run;
        p = stop;
        if (close != nullptr) {
            complete_ = true;
            break;
        }
    }
    return static_cast<std::size_t>(p - begin);
}

}  // namespace gf::link
