// Per-channel receive path: cuts received blocks into frames (opening and closing 0xC0
// included), ready for decoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "link/framing.h"
#include "link/protocol.h"

namespace gf::link {

class Receiver {
  public:
    // A station channel's limits. The frame buffer holds the largest frame that can decode
    // into a packet buffer: a 4 KiB data reply full of 0xC0 and 0xDB bytes is escaped to
    // more than 8 KiB. An unfinished frame is followed for twice that before it is given up.
    static constexpr std::size_t kFrameSize = maxFrameSize(kPacketBufferSize);
    static constexpr std::size_t kAccumulationSize = 2 * kFrameSize;

    // The frame buffer is allocated here once and never grows. `accumulationSize` is the
    // longest frame (delimiters included) that is followed to its end.
    explicit Receiver(std::size_t accumulationSize = kAccumulationSize,
                      std::size_t frameSize = kFrameSize);

    // Takes a block and hands every complete frame to onFrame(std::span<const uint8_t>), in
    // order. The callback may change what the caller routes frames to (a channel that
    // connects on its first frame sends the next to the dispatcher), because each frame is
    // cut only after the previous one has been handled; a callback that calls clear()
    // discards the rest of the block. An incomplete frame is continued by the next block.
    // Every byte is looked at once, so a flood of delimiters or garbage costs no more than
    // a reply. Returns the number of bytes dropped because an unfinished frame outgrew the
    // accumulation size (see below).
    template <typename OnFrame>
    std::size_t receive(std::span<const std::uint8_t> block, OnFrame&& onFrame) {
        std::size_t dropped = 0;
        const std::uint64_t generation = generation_;
        while (!block.empty()) {
            const std::size_t used = cut(block, dropped);
            block = block.subspan(used);
            if (complete_) {
                const std::size_t length = stored();
                complete_ = false;
                length_ = 0;
                onFrame(std::span<const std::uint8_t>(frame_.data(), length));
                if (generation_ != generation) {
                    break;  // cleared from inside the callback
                }
            }
        }
        return dropped;
    }

    // Discards a half-received frame (a line error makes it useless).
    void clear() {
        length_ = 0;
        complete_ = false;
        ++generation_;
    }

    // Bytes held of an unfinished frame.
    std::size_t fill() const { return stored(); }

  private:
    // Consumes bytes from the front of `block` up to and including the delimiter that
    // completes a frame (then complete_ is set), or the whole block. Bytes outside a frame
    // are skipped; a run of delimiters leaves only its last one as the opening delimiter,
    // the others closing frames already lost. A frame longer than the frame buffer keeps
    // only its head, without its closing delimiter, so that decoding reports it as
    // undecodable instead of losing it silently. A frame that reaches the accumulation size
    // unclosed is given up, its bytes are added to `dropped`, and the next delimiter opens
    // a frame again: garbage after a lost delimiter cannot swallow the replies behind it.
    std::size_t cut(std::span<const std::uint8_t> block, std::size_t& dropped);

    std::size_t stored() const { return length_ < frame_.size() ? length_ : frame_.size(); }

    std::size_t accumulationSize_;
    std::vector<std::uint8_t> frame_;
    std::size_t length_ = 0;  // bytes of the current frame so far, stored or not; 0 outside
    bool complete_ = false;
    std::uint64_t generation_ = 0;
};

}  // namespace gf::link
