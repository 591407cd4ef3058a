// Byte-stuffed frames around packets, and the judgements made on a decoded reply: reply
// status, identification check and status-report check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace gf::link {

inline constexpr std::uint8_t kDelimiter = 0xC0;
inline constexpr std::uint8_t kEscape = 0xDB;
inline constexpr std::uint8_t kEscapedDelimiter = 0xDC;
inline constexpr std::uint8_t kEscapedEscape = 0xDD;
inline constexpr std::size_t kRequestPadding = 5;  // 0xFF bytes after every request frame

// Worst case of a request frame for an n-byte packet (every byte escaped).
constexpr std::size_t maxFrameSize(std::size_t packetLength) {
    return 2 * packetLength + 7;
}

// Exact frame length for this packet with the given padding.
std::size_t frameSize(std::span<const std::uint8_t> packet, std::size_t padding = kRequestPadding);

// Writes delimiter, stuffed packet, delimiter and `padding` 0xFF bytes (requests carry
// five, replies none); returns the frame length, or 0 when the packet is empty or `out`
// cannot hold the whole frame (nothing is written then).
std::size_t encodeFrame(std::span<const std::uint8_t> packet, std::span<std::uint8_t> out,
                        std::size_t padding = kRequestPadding);

// Stores the link check of bytes 0..7+N after the payload (N from the header) and returns
// the sealed packet length 10+N, or 0 when the buffer cannot hold it.
std::size_t sealPacket(std::span<std::uint8_t> packet);

// Decodes the first frame of in[0, inLength) into `out`. Returns 0 for a packet of at least
// 8 bytes, STATUS_UNDECODABLE otherwise (no closing delimiter, bad escape, too short, or
// longer than `out`). The consumed input is removed from the front of `in` and inLength
// reduced to what is left. decodedLength is the number of bytes decoded when a closing
// delimiter was found without a bad escape, else 0.
std::uint8_t decodeFrame(std::span<std::uint8_t> in, std::size_t& inLength,
                         std::span<std::uint8_t> out, std::size_t& decodedLength);

// Status of a decoded reply: STATUS_BAD_CHECK when its link check does not match, 0 for a
// data reply (payload length above 2), else the programmer's status byte at offset 8.
// A reply too short to carry that byte is STATUS_UNDECODABLE.
std::uint8_t replyStatus(std::span<const std::uint8_t> reply);

// Whether a decoded reply is as long as its header says: header, payload length N (at
// least 1, the status byte of a status reply) and link check, nothing missing and nothing
// extra. A reply failing this is undecodable; replyStatus() alone would read a status from
// the wrong place or a payload the box never sent.
bool replyLengthConsistent(std::span<const std::uint8_t> reply);

// Identification check of a decoded reply against an expected model text (a prefix).
// Returns IDENT_OK, IDENT_NOT_IDENTIFICATION or IDENT_FOREIGN_MODEL. On IDENT_OK the
// received text (up to its first control or non-ASCII byte) is stored in `received`.
std::uint8_t identificationCheck(std::span<const std::uint8_t> reply, std::string_view expected,
                                 std::string& received);

// A status report is valid when it has 8 bytes whose 8-bit sum is zero.
bool statusReportValid(std::span<const std::uint8_t> report);

}  // namespace gf::link
