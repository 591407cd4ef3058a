/*
 * Tests the receiver that cuts delimited frames out of byte blocks arriving in arbitrary pieces.
 * Each test encodes packets with encodeFrame and feeds them through receive, often split across
 * calls or wrapped in stray bytes. It then checks the frames handed to the callback, the count
 * receive returns for bytes of a frame it gave up, and fill(), the bytes still held between calls.
 * Frames are handed on still encoded, delimiters included, and each one is handed on inside
 * receive. Side effects of the callback therefore take hold before the next frame of the same
 * block is cut.
 */
#include "link/receiver.h"

#include <gtest/gtest.h>

#include <vector>

#include "link/framing.h"
#include "link/protocol.h"

namespace {

using gf::link::Receiver;
using Bytes = std::vector<std::uint8_t>;

Bytes frameOf(const Bytes& packet) {
    // maxFrameSize only bounds the encoded length, so the buffer is trimmed to the count
    // encodeFrame reports for writing at offset 0.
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
    // Returns receive's count of given-up bytes, and copies every frame handed on into frames in
    // arrival order.
    std::size_t feed(const Bytes& block) {
        return receiver.receive(block, [this](std::span<const std::uint8_t> f) {
            frames.emplace_back(f.begin(), f.end());
        });
    }
};

const Bytes kA{1, 2, 3, 4, 5, 6, 7, 8};
// Holds both 0xC0 and 0xDB, so its frame exercises escaped content and is longer than kB itself.
const Bytes kB{9, 0xC0, 11, 12, 0xDB, 14, 15, 16, 17};

TEST(Receiver, FrameSplitOverTwoBlocksIsCutWhenTheSecondArrives) {
    Collector c;
    const Bytes f = frameOf(kA);
    // The first 4 bytes open the frame but cannot close it, since an 8-byte packet plus two
    // delimiters is at least 10 bytes.
    c.feed(Bytes(f.begin(), f.begin() + 4));
    EXPECT_TRUE(c.frames.empty());
    c.feed(Bytes(f.begin() + 4, f.end()));
    ASSERT_EQ(c.frames.size(), 1U);
    EXPECT_EQ(c.frames[0], f);
    // Once a closed frame is handed on, nothing of it stays held.
    EXPECT_EQ(c.receiver.fill(), 0U);
}

TEST(Receiver, TwoFramesInOneBlockAreHandedOnInOrder) {
    Collector c;
    // The five 0xFF bytes between the frames lie outside any frame and are skipped without being
    // reported.
    c.feed(join({frameOf(kA), Bytes(5, 0xFF), frameOf(kB)}));
    ASSERT_EQ(c.frames.size(), 2U);
    EXPECT_EQ(c.frames[0], frameOf(kA));
    EXPECT_EQ(c.frames[1], frameOf(kB));
}

TEST(Receiver, EachFrameIsCutAfterThePreviousOneWasHandled) {
    // The handler of the first frame decides where the second goes (identification
    // connects the channel, the next reply goes to the dispatcher).
    Receiver r;
    // The callback records the routing state it saw for each frame, then changes it for the next.
    bool connected = false;
    std::vector<std::pair<bool, std::size_t>> routed;
    r.receive(join({frameOf(kA), frameOf(kB)}), [&](std::span<const std::uint8_t> f) {
        routed.emplace_back(connected, f.size());
        connected = true;
    });
    ASSERT_EQ(routed.size(), 2U);
    // The second entry seeing true proves the first callback had finished before the second frame
    // was cut from the same block.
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
    // 0x44 has no opener and is dropped, while the 0xC0 is kept (fill 1) because it may open a
    // frame.
    c.feed({0x44, 0xC0});  // end of a frame whose start was lost
    EXPECT_EQ(c.receiver.fill(), 1U);
    // The held 0xC0 and the frame's own opening 0xC0 enclose nothing, and that empty pair is not
    // handed on as a frame.
    c.feed(frameOf(kA));
    ASSERT_EQ(c.frames.size(), 1U);
    EXPECT_EQ(c.frames[0], frameOf(kA));
}

TEST(Receiver, ClearLosesAHalfReceivedFrame) {
    Collector c;
    const Bytes f = frameOf(kA);
    // Five bytes open kA's frame without closing it, and clear() throws them away.
    c.feed(Bytes(f.begin(), f.begin() + 5));
    c.receiver.clear();
    EXPECT_EQ(c.receiver.fill(), 0U);
    c.feed(Bytes(f.begin() + 5, f.end()));
    // The tail alone ends in a delimiter that only opens a frame.
    EXPECT_TRUE(c.frames.empty());
    // The held opener is followed directly by kB's opening delimiter, so only kB's frame is handed
    // on.
    c.feed(frameOf(kB));
    ASSERT_EQ(c.frames.size(), 1U);
    EXPECT_EQ(c.frames[0], frameOf(kB));
}

TEST(Receiver, UnclosedFrameIsGivenUpAtTheAccumulationSizeAndLaterFramesStillArrive) {
    Collector c;
    // An opened frame that never closes is followed in pieces until it reaches the limit.
    const std::size_t limit = Receiver::kAccumulationSize;
    // Half the limit after an opener is still followed, so nothing is reported given up yet.
    EXPECT_EQ(c.feed(join({{0xC0}, Bytes(limit / 2, 0x55)})), 0U);
    // Growing past the limit abandons the frame: the call reports limit bytes given up and holds
    // nothing afterwards.
    EXPECT_EQ(c.feed(Bytes(limit, 0x55)), limit);
    EXPECT_EQ(c.receiver.fill(), 0U);
    EXPECT_TRUE(c.frames.empty());
    // Its closing delimiter, when it comes at last, only opens the next frame.
    c.feed(join({{0xC0}, frameOf(kA)}));
    ASSERT_EQ(c.frames.size(), 1U);
    EXPECT_EQ(c.frames[0], frameOf(kA));
}

TEST(Receiver, LongGarbageBeforeAFrameIsSkippedWithoutDroppingAnything) {
    Collector c;
    // Three times the limit of bytes outside any frame: skipping them reports 0, because only
    // bytes of an opened frame count as given up.
    const Bytes block = join({Bytes(3 * Receiver::kAccumulationSize, 0x66), frameOf(kB)});
    EXPECT_EQ(c.feed(block), 0U);
    ASSERT_EQ(c.frames.size(), 1U);
    EXPECT_EQ(c.frames[0], frameOf(kB));
}

TEST(Receiver, FloodOfDelimitersHoldsOneByteAndTheNextFrameArrives) {
    Collector c;
    for (int i = 0; i < 100; ++i) {
        // Adjacent delimiters enclose empty frames, so 100,000 of them leave just the last one
        // held as an opener.
        EXPECT_EQ(c.feed(Bytes(1000, 0xC0)), 0U);
    }
    EXPECT_EQ(c.receiver.fill(), 1U);
    EXPECT_TRUE(c.frames.empty());
    c.feed(frameOf(kA));
    ASSERT_EQ(c.frames.size(), 1U);
    EXPECT_EQ(c.frames[0], frameOf(kA));
}

// Where the port happens to split the stream must not change what is cut from it.
TEST(Receiver, FramesDoNotDependOnHowTheStreamIsSplitIntoBlocks) {
    // A receiver that follows frames of up to 83 bytes and keeps 32 of them.
    const Bytes longFrame = frameOf(Bytes(40, 0xC0));  // 82 bytes: handed on cut short
    // The first constructor argument is the accumulation limit and the second the frame buffer
    // size, so 83 bytes are followed and 32 kept. The 40 escaped 0xC0 bytes take 80 bytes, plus 2
    // delimiters, giving 82.
    const std::size_t limit = longFrame.size() + 1;
    // Stray bytes, repeated delimiters, junk between frames, an over-long frame, an unclosed frame
    // of limit + 10 bytes, and back-to-back delimiters.
    const Bytes stream = join({{0x11, 0xC0, 0xC0, 0xC0},
                               frameOf(kA),
                               {0xFF, 0xFF},
                               frameOf(kB),
                               longFrame,
                               {0xC0},
                               Bytes(limit + 10, 0x77),
                               frameOf(kA),
                               Bytes(3, 0xC0),
                               frameOf(kB)});
    const auto cutInto = [&](std::size_t blockSize) {
        Receiver r(limit, 32);
        std::vector<Bytes> frames;
        std::size_t dropped = 0;
        for (std::size_t at = 0; at < stream.size(); at += blockSize) {
            const auto block =
                std::span(stream).subspan(at, std::min(blockSize, stream.size() - at));
            dropped += r.receive(block, [&](std::span<const std::uint8_t> f) {
                frames.emplace_back(f.begin(), f.end());
            });
        }
        return std::pair(frames, dropped);
    };
    const auto [frames, dropped] = cutInto(stream.size());
    ASSERT_EQ(frames.size(), 5U);
    EXPECT_EQ(frames[0], frameOf(kA));
    EXPECT_EQ(frames[1], frameOf(kB));
    EXPECT_EQ(frames[2], Bytes(longFrame.begin(), longFrame.begin() + 32));
    EXPECT_EQ(frames[3], frameOf(kA));
    EXPECT_EQ(frames[4], frameOf(kB));
    // Only the 0x77 run after its opener counts; the junk before kA and between frames adds
    // nothing.
    EXPECT_EQ(dropped, limit);  // the unclosed frame in the 0x77 bytes
    for (const std::size_t blockSize : {1U, 2U, 7U, 64U}) {
        // Each block size, down to one byte at a time, must give the same frames and the same
        // given-up count as a single block.
        EXPECT_EQ(cutInto(blockSize), std::pair(frames, dropped)) << blockSize;
    }
}

TEST(Receiver, ClearFromTheCallbackDiscardsTheRestOfTheBlock) {
    Receiver r;
    int frames = 0;
    r.receive(join({frameOf(kA), frameOf(kB)}), [&](std::span<const std::uint8_t>) {
        ++frames;
        // clear() inside the callback drops the unread rest of the block, so kB's frame is never
        // cut.
        r.clear();
    });
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(r.fill(), 0U);
}

TEST(Receiver, FrameLongerThanTheFrameBufferIsHandedOnUndecodable) {
    Collector c;
    // The encoded frame of kFrameSize payload bytes is longer than kFrameSize, so only its first
    // kFrameSize bytes are handed on. The frame after it still arrives intact.
    c.feed(join({frameOf(Bytes(Receiver::kFrameSize, 0x42)), frameOf(kA)}));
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

// A 4 KiB data reply whose every byte needs an escape: the largest frame a box sends.
TEST(Receiver, DataReplyOfOnlyEscapedBytesIsCutWholeAndDecodes) {
    // Alternating 0xC0 and 0xDB makes every payload byte take an escape, roughly doubling the
    // frame.
    Bytes payload(gf::link::kBlockSize);
    for (std::size_t i = 0; i < payload.size(); ++i) {
        payload[i] = i % 2 == 0 ? 0xC0 : 0xDB;
    }
    Bytes reply(gf::link::kHeaderSize + payload.size() + gf::link::kLinkCheckSize);
    // 0x9B is the reply code, and the length field is 0x00 then 0x10, read low byte first as
    // 0x1000 = 4096, the payload size.
    reply[0] = 0x9B;
    reply[gf::link::kPayloadLengthOffset] = 0x00;
    reply[gf::link::kPayloadLengthOffset + 1] = 0x10;
    std::copy(payload.begin(), payload.end(), reply.begin() + gf::link::kHeaderSize);
    // sealPacket writes the link check and returns the packet length; a 0 would mean the packet
    // could not be sealed.
    ASSERT_EQ(gf::link::sealPacket(reply), reply.size());
    const Bytes frame = frameOf(reply);
    // Over 8192 bytes, so the frame must be accumulated across several receive calls.
    ASSERT_GT(frame.size(), 8192U);

    Collector c;
    // Fed in 2048-byte blocks, so the frame is held in pieces until its closing delimiter arrives
    // in the last one.
    for (std::size_t at = 0; at < frame.size(); at += 2048) {
        c.feed(
            Bytes(frame.begin() + static_cast<std::ptrdiff_t>(at),
                  frame.begin() + static_cast<std::ptrdiff_t>(std::min(at + 2048, frame.size()))));
    }
    ASSERT_EQ(c.frames.size(), 1U);
    EXPECT_EQ(c.frames[0], frame);
    Bytes in = c.frames[0];
    Bytes packet(gf::link::kPacketBufferSize);
    std::size_t inLength = in.size();
    std::size_t decoded = 0;
    ASSERT_EQ(gf::link::decodeFrame(in, inLength, packet, decoded), gf::link::STATUS_OK);
    packet.resize(decoded);
    EXPECT_EQ(packet, reply);
    EXPECT_TRUE(gf::link::replyLengthConsistent(packet));
    EXPECT_EQ(gf::link::replyStatus(packet), gf::link::STATUS_OK);
}

}  // namespace
