/*
 * Checks the link framing and the checks on decoded replies. encodeFrame wraps a sealed packet
 * between 0xC0 delimiters, escaping 0xC0 as DB DC and 0xDB as DB DD, and appends 0xFF padding.
 * decodeFrame scans the input for the next frame, consumes it, writes the unescaped packet and
 * leaves the unread bytes at the front of the input. sealPacket writes the link check into a
 * packet's last two bytes, and replyStatus, replyLengthConsistent, identificationCheck and
 * statusReportValid judge the replies.
 */
#include "link/framing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/checks.h"
#include "link/protocol.h"

namespace {

using namespace gf::link;
using Bytes = std::vector<std::uint8_t>;

// Sizes the output for the worst case plus padding, then shrinks it to the length encodeFrame
// reports, so a zero return leaves an empty frame.
Bytes encode(const Bytes& packet, std::size_t padding = kRequestPadding) {
    Bytes out(maxFrameSize(packet.size()) + padding);
    out.resize(encodeFrame(packet, out, padding));
    return out;
}

struct Decoded {
    // 0 on success, otherwise a status such as STATUS_UNDECODABLE.
    std::uint8_t result;
    Bytes packet;
    Bytes rest;  // input left after decoding
};

// decodeFrame takes inLength as the input length and sets it to the count of bytes left, moved to
// the front of in, so resizing in to inLength yields exactly the unread remainder.
Decoded decode(Bytes in, std::size_t outCapacity = kPacketBufferSize) {
    Bytes out(outCapacity);
    std::size_t inLength = in.size();
    std::size_t decoded = 0;
    const std::uint8_t r = decodeFrame(in, inLength, out, decoded);
    out.resize(decoded);
    in.resize(inLength);
    return {r, out, in};
}

// A reply packet: header, payload, link check.
Bytes reply(const Bytes& payload) {
    // The header ends with the payload length, little-endian; the resize below leaves the two link
    // check bytes zero until sealPacket fills them.
    Bytes p{0x55,
            0x04,
            0x00,
            13,
            0x20,
            0x01,
            static_cast<std::uint8_t>(payload.size()),
            static_cast<std::uint8_t>(payload.size() >> 8)};
    p.resize(kHeaderSize + payload.size() + kLinkCheckSize);
    std::copy(payload.begin(), payload.end(), p.begin() + kHeaderSize);
    sealPacket(p);
    return p;
}

TEST(Framing, RestartRequestMatchesTheWorkedExample) {
    // Twelve bytes whose last two are zero for the link check; sealPacket returns the packet
    // length and writes the check, here 0xCD 0x02, which the frame carries before the closing
    // delimiter and five 0xFF padding bytes.
    Bytes packet{0x8A, 0x52, 0x45, 0x53, 0x54, 0xA8, 0x02, 0x00, 0x00, 0x00, 0, 0};
    EXPECT_EQ(sealPacket(packet), 12U);
    EXPECT_EQ(encode(packet), (Bytes{0xC0, 0x8A, 0x52, 0x45, 0x53, 0x54, 0xA8, 0x02, 0x00, 0x00,
                                     0x00, 0xCD, 0x02, 0xC0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(Framing, DelimiterAndEscapeBytesAreStuffedAndComeBack) {
    const Bytes packet{0xC0, 0xDB, 0x01, 0xDB, 0xDC, 0xC0, 0xDD, 0x00, 0xC0};
    // Each 0xC0 becomes DB DC and each 0xDB becomes DB DD, while DC and DD pass unchanged;
    // frameSize counts the escaped bytes, both delimiters and the padding.
    const Bytes frame = encode(packet);
    EXPECT_EQ(frame, (Bytes{0xC0, 0xDB, 0xDC, 0xDB, 0xDD, 0x01, 0xDB, 0xDD, 0xDC, 0xDB, 0xDC,
                            0xDD, 0x00, 0xDB, 0xDC, 0xC0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(frame.size(), frameSize(packet));
    const Decoded d = decode(frame);
    EXPECT_EQ(d.result, 0);
    EXPECT_EQ(d.packet, packet);
    EXPECT_EQ(d.rest, Bytes(5, 0xFF));  // the padding stays for the next scan
}

TEST(Framing, EncodeRefusesAnOutputThatCannotHoldTheFrame) {
    const Bytes packet(8, 0xC0);
    // An output one byte short of maxFrameSize is refused with 0 and left untouched; an empty
    // packet is refused too.
    Bytes out(maxFrameSize(8) - 1, 0x11);
    EXPECT_EQ(encodeFrame(packet, out), 0U);
    EXPECT_EQ(out, Bytes(out.size(), 0x11));
    EXPECT_EQ(encodeFrame(Bytes{}, out), 0U);
}

TEST(Framing, DoubleOpeningDelimiterDecodesLikeASingleOne) {
    const Bytes packet{1, 2, 3, 4, 5, 6, 7, 8};
    Bytes twice = encode(packet, 0);
    // The extra 0xC0 makes an empty frame ahead of the real one, which the decoder passes over.
    twice.insert(twice.begin(), 0xC0);
    const Decoded a = decode(encode(packet, 0));
    const Decoded b = decode(twice);
    EXPECT_EQ(a.result, 0);
    EXPECT_EQ(b.result, 0);
    EXPECT_EQ(a.packet, b.packet);
}

TEST(Framing, UndecodableFrames) {
    struct Case {
        const char* what;
        Bytes in;
        std::size_t decodedLength;
        Bytes rest;
    };
    // Seven bytes are too few for a packet but are still written out and consumed; a bad escape
    // stops decoding just after the escaped byte, leaving the rest for the next scan; input with
    // no closing delimiter, or none at all, is consumed whole.
    const std::vector<Case> cases{
        {"seven bytes", {0xC0, 1, 2, 3, 4, 5, 6, 7, 0xC0, 9}, 7, {9}},
        {"bad escape",
         {0xC0, 1, 2, 0xDB, 0x55, 3, 4, 5, 6, 7, 8, 0xC0},
         0,
         {3, 4, 5, 6, 7, 8, 0xC0}},
        {"escape then delimiter", {0xC0, 1, 0xDB, 0xC0, 2}, 0, {2}},
        {"no closing delimiter", {0xC0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 0, {}},
        {"no delimiter at all", {1, 2, 3}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Decoded d = decode(c.in);
        EXPECT_EQ(d.result, STATUS_UNDECODABLE);
        EXPECT_EQ(d.packet.size(), c.decodedLength);
        EXPECT_EQ(d.rest, c.rest);
    }
}

TEST(Framing, EightBytesDecodeAndLeadingBytesAreSkipped) {
    // The junk before the first delimiter is skipped, and the 0xC0 after the closing one stays in
    // the input as the opening of the next frame.
    const Decoded d = decode({0x11, 0x22, 0xC0, 1, 2, 3, 4, 5, 6, 7, 8, 0xC0, 0xC0, 9});
    EXPECT_EQ(d.result, 0);
    EXPECT_EQ(d.packet, (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(d.rest, (Bytes{0xC0, 9}));
}

TEST(Framing, FrameLongerThanTheOutputIsConsumedAndRefused) {
    const Bytes packet(100, 0x42);
    // A 100-byte packet cannot fit the 64-byte output: the whole frame is still consumed, so only
    // the trailing 0x77 remains.
    Bytes in = encode(packet, 0);
    in.push_back(0x77);
    const Decoded d = decode(in, 64);
    EXPECT_EQ(d.result, STATUS_UNDECODABLE);
    EXPECT_TRUE(d.packet.empty());
    EXPECT_EQ(d.rest, Bytes{0x77});
}

TEST(Framing, ReplyStatus) {
    // Byte 9 lies in the payload; flipping it, or the top bit of the last check byte, must make
    // the link check fail.
    Bytes corrupted = reply({0x00, 0x00});
    corrupted[9] ^= 0x01;
    Bytes badCheck = reply({0x05, 0x00});
    badCheck.back() ^= 0x80;
    struct Case {
        const char* what;
        Bytes reply;
        std::uint8_t status;
    };
    // A payload of one or two bytes carries a status in its first byte; a three-byte payload is a
    // data reply, reported as 0.
    const std::vector<Case> cases{
        {"status byte of a two-byte payload", reply({0x37, 0x00}), 0x37},
        {"success code 6", reply({0x06, 0x00}), 0x06},
        {"three-byte payload is a data reply", reply({0x37, 0x00, 0x00}), 0},
        {"one-byte payload still carries a status", reply({0x41}), 0x41},
        {"payload byte changed", corrupted, STATUS_BAD_CHECK},
        {"check bytes changed", badCheck, STATUS_BAD_CHECK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(replyStatus(c.reply), c.status);
    }
}

TEST(Framing, ReplyTooShortToCarryAStatusIsUndecodable) {
    // Eight zero bytes: the link check of six zeros is 0, so the check matches and the
    // payload length 0 asks for a status byte at offset 8 that the reply does not have.
    EXPECT_EQ(replyStatus(Bytes(8, 0)), STATUS_UNDECODABLE);
}

// A reply sealed with a payload length field that says something else than what follows.
Bytes replyDeclaring(const Bytes& payload, std::uint16_t declared) {
    Bytes p = reply(payload);
    p[kPayloadLengthOffset] = static_cast<std::uint8_t>(declared);
    p[kPayloadLengthOffset + 1] = static_cast<std::uint8_t>(declared >> 8);
    // Recomputes the link check over everything before the two check bytes and stores it
    // little-endian, so the altered length still passes the check.
    const std::size_t checked = p.size() - kLinkCheckSize;
    const std::uint16_t check = gf::checks::linkCheck(std::span(p).first(checked));
    p[checked] = static_cast<std::uint8_t>(check);
    p[checked + 1] = static_cast<std::uint8_t>(check >> 8);
    return p;
}

TEST(Framing, ReplyLengthMustAgreeWithItsHeader) {
    // Cutting 100 bytes off the end removes the check bytes and part of the payload, so the length
    // no longer matches the header.
    Bytes truncatedData = reply(Bytes(4096, 0x5A));
    truncatedData.resize(truncatedData.size() - 100);
    struct Case {
        const char* what;
        Bytes reply;
        bool consistent;
    };
    // A reply is consistent only when its declared payload length is nonzero and matches the bytes
    // that follow; a header alone or an empty reply fails.
    const std::vector<Case> cases{
        {"status reply", reply({0x37, 0x00}), true},
        {"one-byte status payload", reply({0x41}), true},
        {"4 KiB data reply", reply(Bytes(4096, 0xC0)), true},
        {"declares more than arrived", replyDeclaring(Bytes(4000, 0x5A), 4096), false},
        {"declares less than arrived", replyDeclaring(Bytes(4096, 0x5A), 2), false},
        {"declares no payload", replyDeclaring({}, 0), false},
        {"declares 65535 bytes", replyDeclaring({0x00, 0x00}, 0xFFFF), false},
        {"data reply cut short", truncatedData, false},
        {"header only", Bytes(kHeaderSize, 0), false},
        {"empty", Bytes{}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(replyLengthConsistent(c.reply), c.consistent);
    }
    // The check matches on every altered reply: only the length check catches them.
    EXPECT_NE(replyStatus(replyDeclaring({0x37, 0x00}, 3)), STATUS_BAD_CHECK);
}

Bytes identificationReply(const std::string& text, std::uint16_t declaredLength) {
    // Builds a raw identification reply: 28 bytes before the text, the text, a terminating zero
    // and two trailing bytes, with a three-byte signature at the start and the declared text
    // length little-endian at offsets 6 and 7.
    Bytes r(28 + text.size() + 1 + 2, 0);
    std::copy(text.begin(), text.end(), r.begin() + 28);
    r[0] = 0xA3;
    r[1] = 0xA5;
    r[2] = 0x35;
    r[6] = static_cast<std::uint8_t>(declaredLength);
    r[7] = static_cast<std::uint8_t>(declaredLength >> 8);
    return r;
}

TEST(Framing, IdentificationCheck) {
    struct Case {
        const char* what;
        Bytes reply;
        std::uint8_t result;
        std::string text;
    };
    Bytes wrongSignature = identificationReply("RZ700MSP V1.00", 14);
    wrongSignature[2] = 0x36;
    // The text is cut at the declared length, at a control byte or at a byte above 0x7F, whichever
    // comes first, and a declared length past the reply stops at the terminating zero; text not
    // starting with the expected model is foreign, while an empty text or a wrong signature is not
    // an identification at all.
    const std::vector<Case> cases{
        {"expected model", identificationReply("RZ700MSP V1.00, extra", 21), IDENT_OK,
         "RZ700MSP V1.00, extra"},
        {"text stops at a control byte", identificationReply("RZ700MSP V2\x01junk", 16), IDENT_OK,
         "RZ700MSP V2"},
        {"text stops at a byte above 0x7F", identificationReply("RZ700MSP V3\x80junk", 16),
         IDENT_OK, "RZ700MSP V3"},
        {"declared length cuts the text", identificationReply("RZ700MSP V1.00", 9), IDENT_OK,
         "RZ700MSP V"},
        {"declared length past the reply", identificationReply("RZ700MSP V1", 4000), IDENT_OK,
         "RZ700MSP V1"},
        {"other model", identificationReply("Dravix200XXX V1.0", 17), IDENT_FOREIGN_MODEL, ""},
        {"text shorter than the model", identificationReply("RZ70", 4), IDENT_FOREIGN_MODEL, ""},
        {"empty text", identificationReply("RZ700MSP", 0), IDENT_NOT_IDENTIFICATION, ""},
        {"wrong signature", wrongSignature, IDENT_NOT_IDENTIFICATION, ""},
        {"too short", Bytes{0xA3, 0xA5, 0x35}, IDENT_NOT_IDENTIFICATION, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string received = "unchanged";
        EXPECT_EQ(identificationCheck(c.reply, kExpectedModel, received), c.result);
        // received is written only on IDENT_OK, so a refused reply leaves the caller's string
        // unchanged.
        EXPECT_EQ(received, c.result == IDENT_OK ? c.text : "unchanged");
    }
    std::string generic;
    // With kGenericModel, the other model's text is accepted as well.
    EXPECT_EQ(
        identificationCheck(identificationReply("Dravix200XXX V1.0", 17), kGenericModel, generic),
        IDENT_OK);
}

TEST(Framing, StatusReportCheck) {
    // Eight bytes whose last is chosen so that all eight sum to zero modulo 256; flipping one bit,
    // or dropping the last byte, makes the report invalid.
    Bytes report{MSG_STATUS, 240, 6, 0x10, 0x00, 0x20, 0x00, 0};
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < 7; ++i) {
        sum = static_cast<std::uint8_t>(sum + report[i]);
    }
    // The negated sum of the first seven bytes makes the total wrap round to zero.
    report[7] = static_cast<std::uint8_t>(-sum);
    EXPECT_TRUE(statusReportValid(report));
    report[3] ^= 1;
    EXPECT_FALSE(statusReportValid(report));
    EXPECT_FALSE(statusReportValid(std::span(report).first(7)));
}

}  // namespace
