/*
 * Drives the simulated box gf::sim::Box with framed host packets, and decodes its framed replies
 * the way the station's receiver does. Helpers build sealed packets whose header names a chip,
 * device records, and the scrambled download setup block. statusOf sends one packet and checks
 * that the single reply echoes the request header. The tests follow the box's state: requests that
 * depend on the setup fail until a valid setup arrives, a refused setup clears the old one, and
 * refused requests leave the image and the target memory untouched.
 */
#include "sim/box.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "base/bytes.h"
#include "base/checks.h"
#include "link/framing.h"
#include "link/receiver.h"

namespace {

using namespace gf::link;
using gf::getLe32;
using gf::putLe16;
using gf::putLe32;
using Bytes = std::vector<std::uint8_t>;

// Decoded replies of a box to the given host bytes, as the station's receive path sees them.
std::vector<Bytes> repliesTo(gf::sim::Box& box, const Bytes& hostBytes, std::size_t chunk = 0) {
    // With a chunk of 0 all bytes go in one receive call. Otherwise they arrive in pieces of that
    // size, so frames split across calls must still be put back together.
    Bytes out;
    if (chunk == 0) {
        box.receive(hostBytes, out);
    } else {
        for (std::size_t i = 0; i < hostBytes.size(); i += chunk) {
            // The last piece is shorter when chunk does not divide the total; min keeps the
            // subspan inside hostBytes.
            box.receive(std::span(hostBytes).subspan(i, std::min(chunk, hostBytes.size() - i)),
                        out);
        }
    }
    std::vector<Bytes> replies;
    Receiver receiver;
    // The Receiver cuts the box's output into frames and calls back once per frame. Each frame is
    // decoded into a kPacketBufferSize buffer, which is then trimmed to the decoded length.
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

// An MSP430 with 60 KiB of main flash from 0x1100, or an MSPM0 with 128 KiB from 0.
constexpr std::uint8_t kMsp430 = 0x13;
constexpr std::uint8_t kMspm0 = 0xE0;

// The defaults describe the MSP430 above, with main flash from 0x1100 to 0xFFFF inclusive.
struct Chip {
    std::uint8_t family = kMsp430;
    std::uint8_t variant = 7;
    std::uint32_t mainStart = 0x1100;
    std::uint32_t mainEnd = 0xFFFF;
};
// An MSPM0 with variant 2 and main flash from 0 to 0x1FFFF, which is 128 KiB.
constexpr Chip kMspm0Chip{kMspm0, 2, 0, 0x1FFFF};

// kRecordSize zero bytes with the programmer type code at byte 3, the chip's family, variant and
// main range, information start 0x1000 and two information segments. The same record is placed in
// the setup block and at the front of payloads that carry their own record.
Bytes record(const Chip& chip) {
    Bytes r(kRecordSize, 0);
    r[3] = kProgrammerTypeCode;
    r[record::kFamily] = chip.family;
    r[record::kVariant] = chip.variant;
    putLe32(r, record::kMainStart, chip.mainStart);
    putLe32(r, record::kMainEnd, chip.mainEnd);
    putLe32(r, record::kInfoStart, 0x1000);
    r[record::kInfoSegments] = 2;
    return r;
}

// A sealed packet whose header names `chip`; `declared` overrides the payload length field.
Bytes packet(std::uint8_t opcode, std::uint16_t argument, const Chip& chip, const Bytes& payload,
             std::optional<std::size_t> declared = {}) {
    // The packet is laid out as header, then payload, then the link check at the very end.
    Bytes p(kHeaderSize + payload.size() + kLinkCheckSize, 0);
    p[0] = opcode;
    putLe16(p, kArgumentOffset, argument);
    p[kTypeCodeOffset] = kProgrammerTypeCode;
    p[kFamilyOffset] = chip.family;
    p[kVariantOffset] = chip.variant;
    std::copy(payload.begin(), payload.end(), p.begin() + kHeaderSize);
    // The length is written before sealPacket, so the seal covers it.
    putLe16(p, kPayloadLengthOffset, static_cast<std::uint16_t>(payload.size()));
    sealPacket(p);
    if (declared) {
        // The check still matches the bytes sent, so only the length is wrong.
        putLe16(p, kPayloadLengthOffset, static_cast<std::uint16_t>(*declared));
        // The check is computed again over every byte before it after the length is overwritten,
        // so the box sees a sound check on a wrong length.
        putLe16(p, p.size() - kLinkCheckSize,
                gf::checks::linkCheck(std::span(p).first(p.size() - kLinkCheckSize)));
    }
    return p;
}

Bytes framed(const Bytes& p) {
    // maxFrameSize leaves room for the worst-case encoding; the resize then keeps only the bytes
    // encodeFrame wrote.
    Bytes frame(maxFrameSize(p.size()));
    frame.resize(encodeFrame(p, frame));
    return frame;
}

// The download setup block around `record`, scrambled, in its request.
Bytes setupRequest(const Chip& chip, const Bytes& rec) {
    // The block holds the signature at 0 and the record at 4. It has the link check of its first
    // 508 bytes at 508, and the low 16 bits of the byte sum of its first 510 bytes at 510. Its
    // first 512 bytes are then repeated at 512.
    Bytes block(kSetupBlockSize, 0);
    std::copy(kSetupSignature.begin(), kSetupSignature.end(), block.begin());
    std::copy(rec.begin(), rec.end(), block.begin() + 4);
    putLe16(block, 508, gf::checks::linkCheck(std::span(block).first(508)));
    putLe16(block, 510,
            static_cast<std::uint16_t>(gf::checks::byteSum(std::span(block).first(510))));
    std::copy_n(block.begin(), 512, block.begin() + 512);
    const std::uint16_t key = 0x1234;
    // The same key is sent as the request's argument.
    scrambleSetupBlock(block, key);
    return packet(CMD_LOAD_SETUP, key, chip, block);
}

Bytes setupRequest(const Chip& chip) {
    return setupRequest(chip, record(chip));
}

// The record followed by extra bytes of 0xFF, for requests whose payload starts with their own
// record.
Bytes withRecord(const Chip& chip, std::size_t extra = 32) {
    Bytes payload = record(chip);
    payload.resize(kRecordSize + extra, 0xFF);
    return payload;
}

// The status the box answers one packet with; its reply must echo the request's header.
std::uint8_t statusOf(gf::sim::Box& box, const Bytes& p) {
    const auto replies = repliesTo(box, framed(p));
    // Any number of replies other than one fails the test. 0xFF is returned, a status no case here
    // expects.
    if (replies.size() != 1) {
        ADD_FAILURE() << "expected one reply, got " << replies.size();
        return 0xFF;
    }
    // Every header byte before the payload length field must come back unchanged in the reply.
    EXPECT_TRUE(std::equal(p.begin(), p.begin() + kPayloadLengthOffset, replies[0].begin()))
        << "the reply does not echo the request header";
    return replyStatus(replies[0]);
}

TEST(SimBox, AcknowledgesRequestsAndRefusesABadLinkCheck) {
    gf::sim::Box box;
    const Chip chip;
    // Three requests are joined and fed 700 bytes at a time, so frame boundaries fall inside
    // pieces.
    Bytes all = framed(setupRequest(chip));
    const Bytes load = framed(packet(CMD_LOAD_MAIN, 0, chip, Bytes(kBlockSize, 0x5A)));
    Bytes badCheck = packet(CMD_EXEC, EXEC_ERASE, chip, withRecord(chip));
    // Flipping a bit in the last byte changes only the link check, so the check alone can cause
    // the refusal.
    badCheck.back() ^= 0x10;
    for (const Bytes& frame : {load, framed(badCheck)}) {
        all.insert(all.end(), frame.begin(), frame.end());
    }
    const auto replies = repliesTo(box, all, 700);
    ASSERT_EQ(replies.size(), 3U);
    EXPECT_EQ(replyStatus(replies[0]), STATUS_OK);
    // The reply to a block load is 12 bytes long and does not carry the block back.
    EXPECT_EQ(replies[1].size(), 12U);
    EXPECT_EQ(replies[1][0], CMD_LOAD_MAIN);
    EXPECT_EQ(replyStatus(replies[1]), STATUS_OK);
    // A main load at position 0 lands at 0x1100, the main start of the setup's record.
    EXPECT_EQ(box.image()[0x1100], 0x5A);
    EXPECT_EQ(replies[2][0], CMD_EXEC);
    EXPECT_EQ(replyStatus(replies[2]), STATUS_BAD_CHECK);
}

TEST(SimBox, RequestsThatNeedTheSetupWaitForAValidOne) {
    const Chip chip;
    // These four requests take their chip from the setup, so each one fails with STATUS_EXEC_ERROR
    // before any setup.
    const std::vector<Bytes> dependent{
        packet(CMD_LOAD_DRIVER, 100, chip, Bytes(kSetupBlockSize, 0)),
        packet(CMD_LOAD_MAIN, 0, chip, Bytes(kBlockSize, 0)),
        packet(CMD_LOAD_AUX, 0, chip, Bytes(kBlockSize, 0)),
        packet(CMD_EXEC, EXEC_WRITE_INFO, chip, Bytes(kBlockSize, 0)),
    };
    gf::sim::Box box;
    for (const Bytes& p : dependent) {
        EXPECT_EQ(statusOf(box, p), STATUS_EXEC_ERROR) << "opcode " << int{p[0]};
    }
    EXPECT_FALSE(box.setupValid());
    // A request that carries its own record needs no setup.
    EXPECT_EQ(statusOf(box, packet(CMD_EXEC, EXEC_BLANK_CHECK, chip, withRecord(chip))), STATUS_OK);

    // After one valid setup, the same four requests succeed.
    ASSERT_EQ(statusOf(box, setupRequest(chip)), STATUS_OK);
    for (const Bytes& p : dependent) {
        EXPECT_EQ(statusOf(box, p), STATUS_OK) << "opcode " << int{p[0]};
    }
    // A setup block the box read and refused takes the old setup with it.
    EXPECT_EQ(statusOf(box, setupRequest(chip, record({kMsp430, 7, 0x2000, 0x1FFF}))), 85);
    EXPECT_FALSE(box.setupValid());
    EXPECT_EQ(statusOf(box, dependent[1]), STATUS_EXEC_ERROR);
}

// A main flash that starts above its end once had the box erase and check backwards through
// memory it does not have.
TEST(SimBox, InconsistentRecordsAreRefusedNotRun) {
    // Three records that must each be refused with 85: one with its start above its end, one with
    // its end at 0x300000, and one whose range starts at 0x400000.
    const Chip backwards{kMsp430, 7, 0x8000, 0x7FFF};
    const Chip beyond{kMsp430, 7, 0x1100, 0x300000};
    const Chip farStart{kMsp430, 7, 0x400000, 0x400FFF};
    gf::sim::Box box;
    for (const Chip& chip : {backwards, beyond, farStart}) {
        EXPECT_EQ(statusOf(box, setupRequest(chip)), 85);
        // Each range-wide sub-command, as well as program and read, must answer 85 instead of
        // running over the inconsistent range.
        for (const std::uint16_t sub : {EXEC_ERASE, EXEC_BLANK_CHECK, EXEC_VERIFY_MAIN,
                                        EXEC_RSSD_MASS_ERASE, EXEC_FACTORY_RESET}) {
            EXPECT_EQ(statusOf(box, packet(CMD_EXEC, sub, chip, withRecord(chip))), 85)
                << "sub-command " << sub;
        }
        EXPECT_EQ(statusOf(box, packet(CMD_PROGRAM_MAIN, 0, chip, withRecord(chip, kBlockSize))),
                  85);
        EXPECT_EQ(statusOf(box, packet(CMD_READ_MAIN, 0, chip, withRecord(chip))), 85);
    }
    // None of the refused setups left a valid setup behind. A sound record still works afterwards,
    // so the refusals leave the box usable.
    EXPECT_FALSE(box.setupValid());
    const Chip chip;
    EXPECT_EQ(statusOf(box, packet(CMD_EXEC, EXEC_ERASE, chip, withRecord(chip))), STATUS_OK);
}

TEST(SimBox, RefusesRequestsThatDisagreeWithTheSetupOrTheChip) {
    const Chip chip;
    const Chip otherVariant{kMsp430, 8};
    const Bytes block(kBlockSize, 0);
    // The type code is changed and the packet sealed again, so the check stays valid and only the
    // type is wrong.
    Bytes wrongType = packet(CMD_LOAD_MAIN, 0, chip, block);
    wrongType[kTypeCodeOffset] = 12;
    sealPacket(wrongType);
    Bytes recordOfAnother = withRecord(chip);
    recordOfAnother[record::kFamily] = kMspm0;
    // A bare header that declares 4096 payload bytes, with neither payload nor check following it.
    Bytes tooShort(kHeaderSize, 0);  // a header announcing a payload that never came
    tooShort[0] = CMD_LOAD_MAIN;
    putLe16(tooShort, kPayloadLengthOffset, 4096);
    const struct {
        const char* what;
        Bytes request;
        std::uint8_t status;
    } cases[] = {
        {"another variant in the header", packet(CMD_LOAD_MAIN, 0, otherVariant, block), 95},
        {"another programmer type", wrongType, 95},
        {"a record of another chip", packet(CMD_EXEC, EXEC_ERASE, chip, recordOfAnother), 95},
        {"driver for another chip", packet(CMD_LOAD_DRIVER, 9, otherVariant, Bytes(2048)), 95},
        {"length above the payload", packet(CMD_LOAD_MAIN, 0, chip, block, 4100), 0x20},
        {"length below the payload", packet(CMD_LOAD_MAIN, 0, chip, block, 4000), 0x20},
        {"header without its check", tooShort, 0x20},
        {"half a block", packet(CMD_LOAD_MAIN, 0, chip, Bytes(2048)), 0x20},
        {"program without the block", packet(CMD_PROGRAM_MAIN, 0, chip, withRecord(chip)), 0x20},
        {"exec without a record", packet(CMD_EXEC, EXEC_ERASE, chip, Bytes(40)), 0x20},
        {"load past main end", packet(CMD_LOAD_MAIN, 60, chip, block), 85},
        {"program past main end", packet(CMD_PROGRAM_MAIN, 64, chip, withRecord(chip, 4096)), 85},
        {"read past main end", packet(CMD_READ_MAIN, 0xFFFF, chip, withRecord(chip)), 85},
        {"information download at a position", packet(CMD_LOAD_AUX, 4, chip, block), 85},
        {"BSL at a position", packet(CMD_PROGRAM_BSL, 4, chip, block), 85},
        {"unknown opcode", packet(0x70, 0, chip, Bytes(2)), 37},
    };
    // Each case gets a fresh box with a valid setup. After the refused request, the image and
    // target memory must match their earlier copies.
    for (const auto& c : cases) {
        gf::sim::Box box;
        ASSERT_EQ(statusOf(box, setupRequest(chip)), STATUS_OK);
        const Bytes imageBefore = box.image();
        const auto memoryBefore = box.target().memory;
        EXPECT_EQ(statusOf(box, c.request), c.status) << c.what;
        EXPECT_EQ(box.image(), imageBefore) << c.what;
        EXPECT_EQ(box.target().memory, memoryBefore) << c.what;
        // The count is 2: the setup plus this request, so each refused request was still answered
        // exactly once.
        EXPECT_EQ(box.requestsAnswered(), 2) << c.what;
    }
}

TEST(SimBox, DataFlashPositionsStayInsideTheDataFlash) {
    gf::sim::Box box;
    ASSERT_EQ(statusOf(box, setupRequest(kMspm0Chip)), STATUS_OK);
    const Bytes block(kBlockSize, 0x11);
    // For this MSPM0 setup, information download position 60 is accepted and 64 is refused with
    // 85.
    EXPECT_EQ(statusOf(box, packet(CMD_LOAD_AUX, 60, kMspm0Chip, block)), STATUS_OK);
    EXPECT_EQ(statusOf(box, packet(CMD_LOAD_AUX, 64, kMspm0Chip, block)), 85);
}

TEST(SimBox, ProgrammingStopsAtTheEndOfMainFlash) {
    const Chip chip{kMsp430, 7, 0xF000, 0xF7FF};  // 2 KiB: one block reaches past the end
    gf::sim::Box box;
    // After the record comes one block of zeros. Only the bytes up to 0xF7FF may be written, so
    // 0xF800 still holding 0xFF shows nothing was written past the end.
    Bytes payload = withRecord(chip, kBlockSize);
    std::fill(payload.begin() + kRecordSize, payload.end(), 0x00);
    EXPECT_EQ(statusOf(box, packet(CMD_PROGRAM_MAIN, 0, chip, payload)), STATUS_OK);
    EXPECT_EQ(box.target().memory[0xF7FF], 0x00);
    EXPECT_EQ(box.target().memory[0xF800], 0xFF);
}

TEST(SimBox, StaysSilentOnUndecodableFrames) {
    gf::sim::Box box;
    // Neither run of bytes between the 0xC0 delimiters decodes into a packet, and the box must
    // send nothing back, not even an error.
    EXPECT_TRUE(
        repliesTo(box, {0xC0, 1, 2, 3, 0xC0, 0xC0, 1, 0xDB, 0x00, 2, 3, 4, 5, 6, 7, 8, 9, 0xC0})
            .empty());
}

}  // namespace
