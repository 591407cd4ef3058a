#include "sim/box.h"

#include <gtest/gtest.h>

#include <vector>

#include "link/framing.h"
#include "link/receiver.h"

namespace {

using namespace gf::link;
using Bytes = std::vector<std::uint8_t>;

// Decoded replies of a box to the given host bytes, as the station's receive path sees them.
std::vector<Bytes> repliesTo(gf::sim::Box& box, const Bytes& hostBytes, std::size_t chunk = 0) {
    Bytes out;
    if (chunk == 0) {
        box.receive(hostBytes, out);
    } else {
        for (std::size_t i = 0; i < hostBytes.size(); i += chunk) {
            box.receive(std::span(hostBytes).subspan(i, std::min(chunk, hostBytes.size() - i)),
                        out);
        }
    }
    std::vector<Bytes> replies;
    Receiver receiver;
    receiver.receive(out, [&](std::span<const std::uint8_t> frame) {
        Bytes in(frame.begin(), frame.end());
        Bytes packet(kPacketBufferSize);
        std::size_t inLength = in.size();
        std::size_t decoded = 0;
        EXPECT_EQ(decodeFrame(in, inLength, packet, decoded), STATUS_OK);
        packet.resize(decoded);
        replies.push_back(packet);
    });
    return replies;
}

Bytes request(std::uint8_t opcode, std::size_t payload, bool breakCheck = false) {
    Bytes p(kHeaderSize + payload + kLinkCheckSize, 0xC0);
    p[0] = opcode;
    p[6] = static_cast<std::uint8_t>(payload);
    p[7] = static_cast<std::uint8_t>(payload >> 8);
    sealPacket(p);
    if (breakCheck) {
        p.back() ^= 0x10;
    }
    Bytes frame(maxFrameSize(p.size()));
    frame.resize(encodeFrame(p, frame));
    return frame;
}

TEST(SimBox, AnswersIdentificationWithItsConfiguredText) {
    for (const std::string& text :
         {std::string(kDefaultIdentification), std::string("Dravix200XXX V0.9")}) {
        gf::sim::Box box({text});
        const Bytes ident(kIdentificationRequest.begin(), kIdentificationRequest.end());
        const auto replies = repliesTo(box, ident, 1);
        ASSERT_EQ(replies.size(), 1U);
        std::string received;
        EXPECT_EQ(identificationCheck(replies[0], text.substr(0, 8), received), IDENT_OK);
        EXPECT_EQ(received, text);
    }
}

TEST(SimBox, AcknowledgesRequestsAndRefusesABadLinkCheck) {
    gf::sim::Box box;
    const auto replies = repliesTo(
        box,
        [] {
            Bytes all = request(0x55, 4096);
            Bytes bad = request(0x93, 96, true);
            all.insert(all.end(), bad.begin(), bad.end());
            return all;
        }(),
        700);
    ASSERT_EQ(replies.size(), 2U);
    EXPECT_EQ(replies[0].size(), 12U);
    EXPECT_EQ(replies[0][0], 0x55);
    EXPECT_EQ(replyStatus(replies[0]), STATUS_OK);
    EXPECT_EQ(replies[1][0], 0x93);
    EXPECT_EQ(replyStatus(replies[1]), STATUS_BAD_CHECK);
}

TEST(SimBox, StaysSilentOnUndecodableFrames) {
    gf::sim::Box box;
    EXPECT_TRUE(
        repliesTo(box, {0xC0, 1, 2, 3, 0xC0, 0xC0, 1, 0xDB, 0x00, 2, 3, 4, 5, 6, 7, 8, 9, 0xC0})
            .empty());
}

}  // namespace
