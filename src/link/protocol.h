// Constants of the programmer protocol shared by the station and the virtual programmer:
// packet layout, status codes, the identification exchange and model names.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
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

// Request opcodes.
inline constexpr std::uint8_t CMD_LOAD_SETUP = 0x53;
inline constexpr std::uint8_t CMD_LOAD_MAIN = 0x55;
inline constexpr std::uint8_t CMD_LOAD_AUX = 0x5A;
inline constexpr std::uint8_t CMD_LOAD_DRIVER = 0x5F;
inline constexpr std::uint8_t CMD_EXEC = 0x93;
inline constexpr std::uint8_t CMD_PROGRAM_MAIN = 0x95;
inline constexpr std::uint8_t CMD_PROGRAM_BSL = 0x9A;
inline constexpr std::uint8_t CMD_READ_MAIN = 0x9B;
inline constexpr std::uint8_t CMD_READ_BSL = 0x9E;
inline constexpr std::uint8_t CMD_RESET = 0x8A;
inline constexpr std::uint8_t CMD_FW_BLOCK = 0xB7;
inline constexpr std::uint8_t CMD_FW_FINISH = 0xBD;

inline constexpr std::array<std::uint8_t, 12> kRequestOpcodes{
    CMD_LOAD_SETUP,  CMD_LOAD_MAIN, CMD_LOAD_AUX, CMD_LOAD_DRIVER, CMD_EXEC,     CMD_PROGRAM_MAIN,
    CMD_PROGRAM_BSL, CMD_READ_MAIN, CMD_READ_BSL, CMD_RESET,       CMD_FW_BLOCK, CMD_FW_FINISH};

inline constexpr bool isRequestOpcode(std::uint8_t b) {
    for (const std::uint8_t op : kRequestOpcodes) {
        if (op == b) {
            return true;
        }
    }
    return false;
}

// CMD_EXEC sub-commands (the argument).
inline constexpr std::uint16_t EXEC_ERASE = 3;
inline constexpr std::uint16_t EXEC_BLANK_CHECK = 5;
inline constexpr std::uint16_t EXEC_VERIFY_MAIN = 7;
inline constexpr std::uint16_t EXEC_WRITE_LOCK = 35;
inline constexpr std::uint16_t EXEC_READ_INFO = 51;
inline constexpr std::uint16_t EXEC_WRITE_INFO = 53;
inline constexpr std::uint16_t EXEC_READ_ADDRESS = 121;
inline constexpr std::uint16_t EXEC_RSSD_MASS_ERASE = 154;
inline constexpr std::uint16_t EXEC_FACTORY_RESET = 156;

// Sizes of the request parts.
inline constexpr std::size_t kRecordSize = 96;
inline constexpr std::size_t kVectorSize = 32;  // image bytes 0xFFE0..0xFFFF
inline constexpr std::size_t kBlockSize = 4096;
inline constexpr std::size_t kSetupBlockSize = 2048;
inline constexpr std::size_t kDriverBufferSize = 16384;
inline constexpr std::size_t kDriverChunk = 2048;

// The download setup block is scrambled with its request's argument and these two bytes;
// the driver file with its key and this byte. Chosen once, shared with the programmers.
inline constexpr std::uint8_t kSetupMask0 = 0x3C;
inline constexpr std::uint8_t kSetupMask1 = 0xA7;
inline constexpr std::uint8_t kDriverMask = 0x5B;
inline constexpr std::array<std::uint8_t, 4> kSetupSignature{0x5A, 0x57, 0x4C, 0x50};

// The programmer's status after blowing the fuse (the fuse-blow reply's only success), and
// the status a locked chip answers reads and programming with.
inline constexpr std::uint8_t STATUS_FUSE_BLOWN = 101;
inline constexpr std::uint8_t STATUS_READ_PROTECTED = 16;
inline constexpr std::uint8_t STATUS_NOT_BLANK = 0x95;
inline constexpr std::uint8_t STATUS_EXEC_ERROR = 69;

// XOR of the setup block with key bytes derived from its request's argument; applying it
// twice restores the block.
inline void scrambleSetupBlock(std::span<std::uint8_t> block, std::uint16_t argument) {
    const auto k0 = static_cast<std::uint8_t>(((argument & 0xFF) ^ kSetupMask0) | 0x80);
    const auto k1 = static_cast<std::uint8_t>(((argument >> 8) ^ kSetupMask1) | 0x80);
    for (std::size_t i = 0; i < block.size(); ++i) {
        block[i] ^= (i % 2 == 0) ? k0 : k1;
    }
}

}  // namespace gf::link
