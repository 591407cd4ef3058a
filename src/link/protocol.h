// Constants of the programmer protocol shared by the station and the virtual programmer:
// packet layout, status codes, the identification exchange and model names.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace gf::link {

// Packet layout: opcode, 16-bit argument, three context bytes, 16-bit payload length.
inline constexpr std::size_t kHeaderSize = 8;
inline constexpr std::size_t kArgumentOffset = 1;
inline constexpr std::size_t kTypeCodeOffset = 3;
inline constexpr std::size_t kFamilyOffset = 4;
inline constexpr std::size_t kVariantOffset = 5;
inline constexpr std::size_t kPayloadLengthOffset = 6;
inline constexpr std::size_t kLinkCheckSize = 2;

// Each channel builds requests and decodes replies in one buffer of this size.
inline constexpr std::size_t kPacketBufferSize = 8192;

// Programmer type code of the boxes this station drives; context byte A of every request.
inline constexpr std::uint8_t kProgrammerTypeCode = 13;

// Reply status: one byte per reply. 0 and 6 mean success; every other value is an error.
inline constexpr std::uint8_t STATUS_OK = 0x00;
inline constexpr std::uint8_t STATUS_DONE = 0x06;
inline constexpr std::uint8_t STATUS_UNDECODABLE = 0x20;
inline constexpr std::uint8_t STATUS_BAD_CHECK = 0x23;

inline constexpr bool isSuccess(std::uint8_t status) {
    return status == STATUS_OK || status == STATUS_DONE;
}

// Device-initiated status report: 8 bytes whose 8-bit sum is zero, no link check.
inline constexpr std::uint8_t MSG_STATUS = 0xFD;
inline constexpr std::size_t kStatusReportSize = 8;

// Identification: a frame around A3 A5 35 with three padding bytes, sent as is.
inline constexpr std::array<std::uint8_t, 8> kIdentificationRequest{0xC0, 0xA3, 0xA5, 0x35,
                                                                    0xC0, 0xFF, 0xFF, 0xFF};
inline constexpr std::array<std::uint8_t, 3> kIdentificationSignature{0xA3, 0xA5, 0x35};
inline constexpr std::size_t kIdentificationLengthOffset = 6;
inline constexpr std::size_t kIdentificationTextOffset = 28;

// Identification check results.
inline constexpr std::uint8_t IDENT_OK = 0;
inline constexpr std::uint8_t IDENT_NOT_IDENTIFICATION = 15;
inline constexpr std::uint8_t IDENT_FOREIGN_MODEL = 31;

// Model texts compared as prefixes of the identification text.
inline constexpr std::string_view kExpectedModel = "RZ700MSP";
inline constexpr std::string_view kGenericModel = "Dravix200XXX";
inline constexpr std::string_view kDefaultIdentification = "RZ700MSP V1.00";

}  // namespace gf::link
