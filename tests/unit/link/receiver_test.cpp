#include "link/receiver.h"

#include <gtest/gtest.h>

#include <vector>

#include "link/framing.h"
#include "link/protocol.h"

namespace {

using gf::link::Receiver;
using Bytes = std::vector<std::uint8_t>;

Bytes frameOf(const Bytes& packet) {
    Bytes out(gf::link::maxFrameSize(packet.size()));
    out.resize(gf::link::encodeFrame(packet, out, 0));
    return out;
}

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

struct Collector {
    Receiver receiver;
    std::vector<Bytes> frames;
    std::size_t feed(const Bytes& block) {
        return receiver.receive(block, [this](std::span<const std::uint8_t> f) {
            frames.emplace_back(f.begin(), f.end());
        });
    }
};

const Bytes kA{1, 2, 3, 4, 5, 6, 7, 8};
const Bytes kB{9, 0xC0, 11, 12, 0xDB, 14, 15, 16, 17};

TEST(Receiver, FrameSplitOverTwoBlocksIsCutWhenTheSecondArrives) {
    Collector c;
    const Bytes f = frameOf(kA);
    c.feed(Bytes(f.begin(), f.begin() + 4));
    EXPECT_TRUE(c.frames.empty());
    c.feed(Bytes(f.begin() + 4, f.end()));
    ASSERT_EQ(c.frames.size(), 1U);
    EXPECT_EQ(c.frames[0], f);
    EXPECT_EQ(c.receiver.fill(), 0U);
}

TEST(Receiver, TwoFramesInOneBlockAreHandedOnInOrder) {
    Collector c;
    c.feed(join({frameOf(kA), Bytes(5, 0xFF), frameOf(kB)}));
    ASSERT_EQ(c.frames.size(), 2U);
    EXPECT_EQ(c.frames[0], frameOf(kA));
    EXPECT_EQ(c.frames[1], frameOf(kB));
}

TEST(Receiver, EachFrameIsCutAfterThePreviousOneWasHandled) {
    // The handler of the first frame decides where the second goes (identification
    // connects the channel, the next reply goes to the dispatcher).
    Receiver r;
    bool connected = false;
    std::vector<std::pair<bool, std::size_t>> routed;
    r.receive(join({frameOf(kA), frameOf(kB)}), [&](std::span<const std::uint8_t> f) {
        routed.emplace_back(connected, f.size());
        connected = true;
    });
    ASSERT_EQ(routed.size(), 2U);
    EXPECT_FALSE(routed[0].first);
    EXPECT_TRUE(routed[1].first);
}

TEST(Receiver, LeadingBytesAreSkippedAndDoubleDelimitersSplitFrames) {
    Collector c;
    // Garbage, then two frames sharing nothing but adjacent delimiters (C0 C0).
    c.feed(join({{0x11, 0x22, 0xFF}, frameOf(kA), frameOf(kB), {0x33}}));
    ASSERT_EQ(c.frames.size(), 2U);
    EXPECT_EQ(c.frames[0], frameOf(kA));
    EXPECT_EQ(c.frames[1], frameOf(kB));
    // A trailing byte that is no frame is not kept.
    EXPECT_EQ(c.receiver.fill(), 0U);
}

TEST(Receiver, StrayClosingDelimiterBeforeAFrameIsDropped) {
    Collector c;
    c.feed({0x44, 0xC0});  // end of a frame whose start was lost
    EXPECT_EQ(c.receiver.fill(), 1U);
    c.feed(frameOf(kA));
    ASSERT_EQ(c.frames.size(), 1U);
    EXPECT_EQ(c.frames[0], frameOf(kA));
}

TEST(Receiver, ClearLosesAHalfReceivedFrame) {
    Collector c;
    const Bytes f = frameOf(kA);
    c.feed(Bytes(f.begin(), f.begin() + 5));
    c.receiver.clear();
    EXPECT_EQ(c.receiver.fill(), 0U);
    c.feed(Bytes(f.begin() + 5, f.end()));
    // The tail alone ends in a delimiter that only opens a frame.
    EXPECT_TRUE(c.frames.empty());
    c.feed(frameOf(kB));
    ASSERT_EQ(c.frames.size(), 1U);
    EXPECT_EQ(c.frames[0], frameOf(kB));
}

TEST(Receiver, OverflowDropsTheOldestBytesAndLaterFramesStillArrive) {
    Collector c;
    // An opened frame that never closes keeps every byte; 3 x 4000 bytes overflow it.
    const Bytes open = join({{0xC0}, Bytes(3999, 0x55)});
    EXPECT_EQ(c.feed(open), 0U);
    EXPECT_EQ(c.feed(Bytes(4000, 0x55)), 0U);
    EXPECT_EQ(c.feed(Bytes(4000, 0x55)), 12000U - Receiver::kAccumulationSize);
    // With the opening delimiter dropped, nothing left can start a frame.
    EXPECT_EQ(c.receiver.fill(), 0U);
    EXPECT_TRUE(c.frames.empty());
    c.feed(frameOf(kA));
    ASSERT_EQ(c.frames.size(), 1U);
    EXPECT_EQ(c.frames[0], frameOf(kA));
}

TEST(Receiver, BlockLargerThanTheBufferKeepsItsNewestBytes) {
    Collector c;
    const Bytes block = join({Bytes(20000, 0x66), frameOf(kB)});
    EXPECT_EQ(c.feed(block), block.size() - Receiver::kAccumulationSize);
    ASSERT_EQ(c.frames.size(), 1U);
    EXPECT_EQ(c.frames[0], frameOf(kB));
}

TEST(Receiver, FrameLongerThanTheFrameBufferIsHandedOnUndecodable) {
    Collector c;
    c.feed(join({frameOf(Bytes(9000, 0x42)), frameOf(kA)}));
    ASSERT_EQ(c.frames.size(), 2U);
    EXPECT_EQ(c.frames[0].size(), Receiver::kFrameSize);
    Bytes first = c.frames[0];
    Bytes packet(gf::link::kPacketBufferSize);
    std::size_t inLength = first.size();
    std::size_t decoded = 0;
    EXPECT_EQ(gf::link::decodeFrame(first, inLength, packet, decoded),
              gf::link::STATUS_UNDECODABLE);
    EXPECT_EQ(c.frames[1], frameOf(kA));
}

}  // namespace
