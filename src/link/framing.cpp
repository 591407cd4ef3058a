/*
 * Wraps packets in delimiter-framed, byte-stuffed frames and judges decoded replies. Outgoing, a
 * packet whose header carries its payload length is sealed by sealPacket and then framed by
 * encodeFrame. Incoming, decodeFrame takes one frame off the front of the input.
 * replyLengthConsistent and replyStatus, or identificationCheck, then judge the decoded packet.
 */
#include "link/framing.h"

#include <algorithm>
#include <cstring>

#include "base/bytes.h"
#include "base/checks.h"
#include "link/protocol.h"

namespace gf::link {

std::size_t frameSize(std::span<const std::uint8_t> packet, std::size_t padding) {
    const auto escaped = std::count_if(packet.begin(), packet.end(), [](std::uint8_t b) {
        return b == kDelimiter || b == kEscape;
    });
    // The size is two delimiters, plus the padding, plus one extra byte per escaped byte. For
    // example, a 3-byte packet holding one 0xC0, with padding 5, gives 3 + 1 + 2 + 5 = 11.
    return packet.size() + static_cast<std::size_t>(escaped) + 2 + padding;
}

std::size_t encodeFrame(std::span<const std::uint8_t> packet, std::span<std::uint8_t> out,
                        std::size_t padding) {
    // The size is checked before any write, so a short buffer never ends up holding a partial
    // frame.
    if (packet.empty() || frameSize(packet, padding) > out.size()) {
        return 0;
    }
    std::size_t n = 0;
    out[n++] = kDelimiter;
    for (const std::uint8_t b : packet) {
        if (b == kDelimiter) {
            out[n++] = kEscape;
            out[n++] = kEscapedDelimiter;
        } else if (b == kEscape) {
            out[n++] = kEscape;
            out[n++] = kEscapedEscape;
        } else {
            out[n++] = b;
        }
    }
    out[n++] = kDelimiter;
    for (std::size_t i = 0; i < padding; ++i) {
        out[n++] = 0xFF;
    }
    return n;
}

std::size_t sealPacket(std::span<std::uint8_t> packet) {
    if (packet.size() < kHeaderSize) {
        return 0;
    }
    const std::size_t payload = getLe16(packet, kPayloadLengthOffset);
    // The check covers the header plus the payload. For N = 4 it covers bytes 0..11, is stored at
    // 12..13, and the function returns 14.
    const std::size_t checked = kHeaderSize + payload;
    if (checked + kLinkCheckSize > packet.size()) {
        return 0;
    }
    putLe16(packet, checked, checks::linkCheck(packet.first(checked)));
    return checked + kLinkCheckSize;
}

std::uint8_t decodeFrame(std::span<std::uint8_t> in, std::size_t& inLength,
                         std::span<std::uint8_t> out, std::size_t& decodedLength) {
    const std::size_t m = std::min(inLength, in.size());
    std::size_t pos = 0;
    // Bytes before the first delimiter are discarded. With no delimiter at all, the whole input is
    // consumed and the result is undecodable.
    while (pos < m && in[pos] != kDelimiter) {
        ++pos;
    }
    if (pos < m) {
        ++pos;
        // A closing delimiter straight before the opening one of the next frame.
        if (pos < m && in[pos] == kDelimiter) {
            // Only one extra delimiter is skipped, so a third in a row closes an empty frame,
            // which is undecodable.
            ++pos;
        }
    }

    std::size_t n = 0;
    bool escaped = false;
    bool closed = false;
    bool badEscape = false;
    bool overflow = false;
    auto put = [&](std::uint8_t b) {
        if (n < out.size()) {
            out[n] = b;
        } else {
            overflow = true;  // keep scanning so the whole frame is consumed
        }
        ++n;
    };
    while (pos < m) {
        const std::uint8_t b = in[pos++];
        if (escaped) {
            escaped = false;
            if (b == kEscapedDelimiter) {
                put(kDelimiter);
            } else if (b == kEscapedEscape) {
                put(kEscape);
            } else {
                badEscape = true;
                // The bad escape byte is consumed; the rest of that frame stays in the input and
                // is skipped on the next call.
                break;
            }
        } else if (b == kDelimiter) {
            closed = true;
            break;
        } else if (b == kEscape) {
            escaped = true;
        } else {
            put(b);
        }
    }

    if (m > pos) {
        // The unconsumed bytes move to the front of in, so the next call starts at them.
        std::memmove(in.data(), in.data() + pos, m - pos);
    }
    inLength = m - pos;

    if (!closed || badEscape || overflow) {
        decodedLength = 0;
        return STATUS_UNDECODABLE;
    }
    decodedLength = n;
    // A closed frame shorter than the header keeps its decodedLength but is still reported as
    // undecodable.
    return n >= kHeaderSize ? STATUS_OK : STATUS_UNDECODABLE;
}

std::uint8_t replyStatus(std::span<const std::uint8_t> reply) {
    const std::size_t n = reply.size();
    if (n < kHeaderSize + 1) {
        return STATUS_UNDECODABLE;
    }
    const std::uint16_t check = checks::linkCheck(reply.first(n - kLinkCheckSize));
    // The last two bytes hold the check, little-endian, over everything before them. The size is
    // not compared with the header's length here.
    if (check != getLe16(reply, n - kLinkCheckSize)) {
        return STATUS_BAD_CHECK;
    }
    if (getLe16(reply, kPayloadLengthOffset) > 2) {
        return STATUS_OK;
    }
    return reply[kHeaderSize];
}

bool replyLengthConsistent(std::span<const std::uint8_t> reply) {
    if (reply.size() < kHeaderSize + 1 + kLinkCheckSize) {
        return false;
    }
    const std::size_t payload = getLe16(reply, kPayloadLengthOffset);
    // The reply must be exactly 10 + N bytes; a status reply with N = 1 is 11 bytes.
    return payload >= 1 && reply.size() == kHeaderSize + payload + kLinkCheckSize;
}

std::uint8_t identificationCheck(std::span<const std::uint8_t> reply, std::string_view expected,
                                 std::string& received) {
    if (reply.size() < kHeaderSize || !std::equal(kIdentificationSignature.begin(),
                                                  kIdentificationSignature.end(), reply.begin())) {
        return IDENT_NOT_IDENTIFICATION;
    }
    const std::size_t textLength = getLe16(reply, kIdentificationLengthOffset);
    if (textLength == 0) {
        return IDENT_NOT_IDENTIFICATION;
    }
    // The text is at most L+1 bytes and ends at the first byte that is not printable ASCII;
    // bytes the reply does not carry end it too.
    std::string text;
    for (std::size_t i = 0; i <= textLength; ++i) {
        const std::size_t at = kIdentificationTextOffset + i;
        if (at >= reply.size() || reply[at] < 0x20 || reply[at] >= 0x80) {
            break;
        }
        text.push_back(static_cast<char>(reply[at]));
    }
    // A text shorter than the expected one fails the prefix compare. On any failure, received is
    // left unchanged.
    if (text.compare(0, expected.size(), expected) != 0) {
        return IDENT_FOREIGN_MODEL;
    }
    received = std::move(text);
    return IDENT_OK;
}

bool statusReportValid(std::span<const std::uint8_t> report) {
    if (report.size() < kStatusReportSize) {
        return false;
    }
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < kStatusReportSize; ++i) {
        // The sum wraps mod 256. Only the first 8 bytes count; any extra bytes are ignored.
        sum = static_cast<std::uint8_t>(sum + report[i]);
    }
    return sum == 0;
}

}  // namespace gf::link
