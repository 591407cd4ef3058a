// Per-channel receive path: accumulates received blocks and cuts them into frames
// (opening and closing 0xC0 included), ready for decoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace gf::link {

class Receiver {
  public:
    // A station channel's buffers. A programmer box, which must take the largest request
    // with every byte escaped, makes its receiver larger.
    static constexpr std::size_t kAccumulationSize = 10240;
    static constexpr std::size_t kFrameSize = 8192;

    // The buffers are allocated here once and never grow.
    explicit Receiver(std::size_t accumulationSize = kAccumulationSize,
                      std::size_t frameSize = kFrameSize)
        : accumulation_(accumulationSize), frame_(frameSize) {}

    // Appends a block and hands every complete frame to onFrame(std::span<const uint8_t>),
    // in order. The callback may change what the caller routes frames to (a channel that
    // connects on its first frame sends the next to the dispatcher), because each frame is
    // cut only after the previous one has been handled. What is left of an incomplete
    // frame stays for the next block. Returns the number of older bytes dropped to make
    // room (see append()).
    template <typename OnFrame>
    std::size_t receive(std::span<const std::uint8_t> block, OnFrame&& onFrame) {
        const std::size_t dropped = append(block);
        std::size_t scan = 0;
        std::size_t restart = 0;
        for (;;) {
            restart = scan;
            const std::size_t length = extractFrame(scan);
            if (length == 0) {
                break;
            }
            onFrame(std::span<const std::uint8_t>(frame_.data(), length));
            if (fill_ == 0) {
                return dropped;  // cleared from inside the callback
            }
        }
        keepFrom(restart);
        return dropped;
    }

    // Discards everything accumulated (a line error makes a half-received frame useless).
    void clear() { fill_ = 0; }

    std::size_t fill() const { return fill_; }

  private:
    // Bounded append. The buffer only fills up when 10 KiB arrive without one complete
    // frame, which no reply of the protocol does: the oldest bytes are then garbage or the
    // head of a frame already lost. They are dropped so that the newest bytes always fit
    // and frames arriving after the overflow are still cut. A block larger than the whole
    // buffer keeps only its newest bytes.
    std::size_t append(std::span<const std::uint8_t> block);

    // Cuts the next complete frame starting at `scan` into frame_ and returns its length
    // (0 when no complete frame remains; scan is then unspecified). A frame longer than
    // frame_ is handed on cut short, without its closing delimiter, so that decoding
    // reports it as undecodable instead of losing it silently.
    std::size_t extractFrame(std::size_t& scan);

    // Moves the bytes from `from` to the end to the front. Bytes before the first 0xC0
    // would be skipped by the next scan anyway and are dropped here.
    void keepFrom(std::size_t from);

    std::vector<std::uint8_t> accumulation_;
    std::vector<std::uint8_t> frame_;
    std::size_t fill_ = 0;
};

}  // namespace gf::link
