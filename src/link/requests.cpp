/*
 * Builds each request type into a caller-owned packet buffer, then hands the sealed and framed
 * result to a port. Every builder writes its payload after the header through payload(), fills in
 * the header with buildHeader, and returns the packet length without the link check. sendRequest
 * then seals that packet, frames it and writes it. Many requests open their payload with a fresh
 * record from buildRecord, so each call draws new random bytes. Image-carrying requests take their
 * blocks through imageBlock. The builders keep no state between calls, so one buffer can serve
 * request after request.
 */
#include "link/requests.h"

#include <algorithm>

#include "base/bytes.h"
#include "base/checks.h"
#include "link/framing.h"

namespace gf::link {

namespace {

// These 192 bytes are sent as they stand: buildDssm copies them after the record, and dssmScript
// exposes them unchanged. Nothing here builds or checks their contents.
constexpr std::array<std::uint8_t, 192> kDssmScript{
    0x80, 0x8D, 0xF0, 0x00, 0x00, 0x04, 0x91, 0xF9, 0x80, 0xC5, 0x00, 0x00, 0x19, 0x00, 0x80, 0x8D,
    0x00, 0x00, 0x00, 0x04, 0x91, 0xE1, 0x91, 0xE1, 0x95, 0xE1, 0x01, 0x00, 0x08, 0x00, 0x18, 0x00,
    0xFA, 0x00, 0x80, 0x8D, 0xF0, 0x00, 0x00, 0x00, 0x81, 0xF9, 0x91, 0xED, 0x91, 0xE1, 0x80, 0x8D,
    0x00, 0x00, 0x00, 0x00, 0x80, 0xC5, 0x02, 0x00, 0x00, 0x23, 0x83, 0x00, 0xF0, 0xED, 0x00, 0xE0,
    0x82, 0x00, 0xF0, 0xED, 0x00, 0xE0, 0x01, 0x00, 0x5F, 0xA0, 0xFC, 0x00, 0x00, 0xF0, 0x83, 0x00,
    0xF0, 0xED, 0x00, 0xE0, 0xFC, 0x00, 0x00, 0x40, 0x82, 0x00, 0xF0, 0xED, 0x00, 0xE0, 0x03, 0x00,
    0x5F, 0xA0, 0x83, 0x00, 0xF0, 0xED, 0x00, 0xE0, 0x82, 0x00, 0xFC, 0xED, 0x00, 0xE0, 0x01, 0x00,
    0x00, 0x01, 0x82, 0x00, 0x00, 0x20, 0x00, 0xE0, 0x02, 0x00, 0x00, 0x00, 0x82, 0x00, 0x00, 0x10,
    0x00, 0xE0, 0x01, 0x00, 0x00, 0x20, 0xFC, 0x00, 0x00, 0x10, 0x82, 0x00, 0xFC, 0xED, 0x00, 0xE0,
    0x00, 0x00, 0x00, 0x01, 0xFC, 0x00, 0x00, 0x02, 0x80, 0x8D, 0xF0, 0x00, 0x00, 0x02, 0x91, 0xF9,
    0x80, 0x8D, 0x00, 0x00, 0x00, 0x02, 0x80, 0xD1, 0x0C, 0x02, 0x00, 0x00, 0x80, 0xC5, 0x00, 0x00,
    0x00, 0x00, 0x91, 0xF9, 0xFC, 0x03, 0x00, 0x04, 0xF0, 0x03, 0xFC, 0x03, 0x00, 0x08, 0xFF, 0xFF,
};

// This is the region right after the header, where every builder writes its payload. The packet
// buffer must therefore hold kHeaderSize plus the largest payload.
std::span<std::uint8_t> payload(std::span<std::uint8_t> packet) {
    return packet.subspan(kHeaderSize);
}

// Record, then the vector bytes: the common head of most CMD_EXEC and read requests.
void recordAndVectors(std::span<std::uint8_t> p, const RecordValues& record,
                      std::span<const std::uint8_t> vectors, RandomSource& random) {
    // This writes the first kRecordSize bytes and draws the record's random bytes from random on
    // each call.
    buildRecord(p.first(kRecordSize), record, random);
    // The vector region is filled with 0xFF first, so a vectors span shorter than kVectorSize
    // leaves its tail at 0xFF. The copy below cuts a longer span to kVectorSize.
    std::fill_n(p.begin() + kRecordSize, kVectorSize, 0xFF);
    std::copy_n(vectors.begin(), std::min(vectors.size(), kVectorSize), p.begin() + kRecordSize);
}

}  // namespace

std::size_t buildHeader(std::span<std::uint8_t> packet, std::uint8_t opcode, std::uint16_t argument,
                        Target target, std::size_t payloadLength) {
    packet[0] = opcode;
    putLe16(packet, kArgumentOffset, argument);
    packet[kTypeCodeOffset] = kProgrammerTypeCode;
    packet[kFamilyOffset] = target.family;
    packet[kVariantOffset] = target.variant;
    putLe16(packet, kPayloadLengthOffset, static_cast<std::uint16_t>(payloadLength));
    // The returned length does not include the link check, which sendRequest appends when it seals
    // the packet.
    return kHeaderSize + payloadLength;
}

void imageBlock(std::span<const std::uint8_t> image, std::uint32_t start, std::uint16_t positionKib,
                std::span<std::uint8_t> out, std::size_t length) {
    // The start is counted in 16-byte lines with a 16-bit line number.
    const std::size_t line = static_cast<std::uint16_t>(start >> 4);
    const std::size_t from = line * 16 + std::size_t{positionKib} * 1024;
    for (std::size_t i = 0; i < length; ++i) {
        // Each byte is checked on its own, so a block that straddles the image end mixes image
        // bytes with 0xFF padding. out must hold at least length bytes.
        out[i] = from + i < image.size() ? image[from + i] : 0xFF;
    }
}

std::size_t buildLoadSetup(std::span<std::uint8_t> packet, const RecordValues& record,
                           const BlockValues& block, RandomSource& random) {
    // Each call draws a fresh argument. The same value goes into the header and into
    // scrambleSetupBlock, so the two must stay equal.
    const auto argument = static_cast<std::uint16_t>(random.below(65535));
    const std::size_t n =
        buildHeader(packet, CMD_LOAD_SETUP, argument, record.target, kSetupBlockSize);
    buildSetupBlock(payload(packet), record, block, random);
    // Scrambling runs after buildSetupBlock has stored its link check and byte sum, so those
    // checks cover the unscrambled bytes. Only the first kSetupBlockSize payload bytes are
    // changed.
    scrambleSetupBlock(payload(packet).first(kSetupBlockSize), argument);
    return n;
}

std::size_t buildLoadDriver(std::span<std::uint8_t> packet, Target target, std::uint16_t fileLength,
                            std::span<const std::uint8_t> driver) {
    // The driver file length travels as the header argument. Each packet carries exactly
    // kDriverChunk payload bytes, however much driver data is left.
    const std::size_t n = buildHeader(packet, CMD_LOAD_DRIVER, fileLength, target, kDriverChunk);
    auto p = payload(packet);
    // Because of the 0xFF padding, a short final chunk goes out as driver bytes followed by 0xFF.
    // Driver data past kDriverChunk is not sent by this call.
    std::fill_n(p.begin(), kDriverChunk, 0xFF);
    std::copy_n(driver.begin(), std::min(driver.size(), kDriverChunk), p.begin());
    return n;
}

std::size_t buildLoadMain(std::span<std::uint8_t> packet, Target target, std::uint16_t positionKib,
                          std::span<const std::uint8_t> image, std::uint32_t mainStart) {
    // positionKib serves both as the header argument and as the KiB offset that imageBlock adds to
    // mainStart.
    const std::size_t n = buildHeader(packet, CMD_LOAD_MAIN, positionKib, target, kBlockSize);
    imageBlock(image, mainStart, positionKib, payload(packet));
    return n;
}

std::size_t buildLoadAuxInfo(std::span<std::uint8_t> packet, Target target,
                             std::span<const std::uint8_t> image, std::uint32_t infoStart) {
    const std::size_t n = buildHeader(packet, CMD_LOAD_AUX, 0, target, kBlockSize);
    // The payload is two 2048-byte halves, both at position 0. The first is read from infoStart
    // and the second from image offset 0x1000.
    imageBlock(image, infoStart, 0, payload(packet), 2048);
    imageBlock(image, 0x1000, 0, payload(packet).subspan(2048), 2048);
    return n;
}

std::size_t buildLoadAuxDataFlash(std::span<std::uint8_t> packet, Target target,
                                  std::uint16_t positionKib,
                                  std::span<const std::uint8_t> dataFlash) {
    const std::size_t n = buildHeader(packet, CMD_LOAD_AUX, positionKib, target, kBlockSize);
    // Data flash is addressed from offset 0, so positionKib alone picks the block. For example,
    // positionKib 3 reads bytes 3072 onward.
    imageBlock(dataFlash, 0, positionKib, payload(packet));
    return n;
}

std::size_t buildExec(std::span<std::uint8_t> packet, std::uint16_t sub, const RecordValues& record,
                      std::span<const std::uint8_t> vectors, std::span<const std::uint8_t> routine,
                      RandomSource& random) {
    // The payload is built before the header here because the payload length depends on how much
    // of routine fits.
    auto p = payload(packet);
    recordAndVectors(p, record, vectors, random);
    const std::size_t at = kRecordSize + kVectorSize;
    // The routine is cut to whatever room is left in the buffer after the record and vectors. An
    // empty routine gives a payload of just kRecordSize + kVectorSize.
    const std::size_t n = std::min(routine.size(), p.size() - at);
    std::copy_n(routine.begin(), n, p.begin() + static_cast<std::ptrdiff_t>(at));
    return buildHeader(packet, CMD_EXEC, sub, record.target, at + n);
}

std::size_t buildProgramMain(std::span<std::uint8_t> packet, std::uint16_t positionKib,
                             const RecordValues& record, std::span<const std::uint8_t> image,
                             std::span<const std::uint8_t> routine, RandomSource& random) {
    auto p = payload(packet);
    buildRecord(p.first(kRecordSize), record, random);
    imageBlock(image, record.mainStart, positionKib, p.subspan(kRecordSize));
    std::size_t length = kRecordSize + kBlockSize;
    // Without a routine, the payload ends after the image block. With one, 32 zero bytes separate
    // the block from the routine, which is cut to the remaining buffer room.
    if (!routine.empty()) {
        std::fill_n(p.begin() + static_cast<std::ptrdiff_t>(length), 32, 0);
        length += 32;
        const std::size_t n = std::min(routine.size(), p.size() - length);
        std::copy_n(routine.begin(), n, p.begin() + static_cast<std::ptrdiff_t>(length));
        length += n;
    }
    return buildHeader(packet, CMD_PROGRAM_MAIN, positionKib, record.target, length);
}

std::size_t buildProgramBsl(std::span<std::uint8_t> packet, Target target,
                            std::span<const std::uint8_t> image) {
    const std::size_t n = buildHeader(packet, CMD_PROGRAM_BSL, 0, target, kBlockSize);
    // This reads the fixed image offset 0x1000 at position 0, so the block does not depend on any
    // start address.
    imageBlock(image, 0x1000, 0, payload(packet));
    return n;
}

std::size_t buildRead(std::span<std::uint8_t> packet, std::uint8_t opcode,
                      std::uint16_t positionKib, const RecordValues& record,
                      std::span<const std::uint8_t> vectors, RandomSource& random) {
    recordAndVectors(payload(packet), record, vectors, random);
    // The caller supplies the opcode, and positionKib goes into the argument. The payload holds
    // only the record and vectors, with no image bytes.
    return buildHeader(packet, opcode, positionKib, record.target, kRecordSize + kVectorSize);
}

std::size_t buildWriteInfo(std::span<std::uint8_t> packet, Target target,
                           std::span<const std::uint8_t> image, std::uint32_t infoStart) {
    // No record precedes the data here. The whole payload is one image block read from infoStart
    // and sent under EXEC_WRITE_INFO.
    const std::size_t n = buildHeader(packet, CMD_EXEC, EXEC_WRITE_INFO, target, kBlockSize);
    imageBlock(image, infoStart, 0, payload(packet));
    return n;
}

std::size_t buildWriteNonmain(std::span<std::uint8_t> packet, const RecordValues& record,
                              std::span<const std::uint8_t> nonmain,
                              std::span<const std::uint8_t> routine, RandomSource& random) {
    auto p = payload(packet);
    buildRecord(p.first(kRecordSize), record, random);
    // The 1024 nonmain bytes and the 32 bytes after them start at zero. A shorter nonmain span is
    // therefore padded with zeros, not 0xFF.
    std::fill_n(p.begin() + kRecordSize, 1024 + 32, 0);
    std::copy_n(nonmain.begin(), std::min<std::size_t>(nonmain.size(), 1024),
                p.begin() + kRecordSize);
    // This uses the same EXEC_WRITE_INFO sub as buildWriteInfo. The payload differs: it opens with
    // a record and ends with the routine.
    const std::size_t at = kRecordSize + 1024 + 32;
    const std::size_t n = std::min(routine.size(), p.size() - at);
    std::copy_n(routine.begin(), n, p.begin() + static_cast<std::ptrdiff_t>(at));
    return buildHeader(packet, CMD_EXEC, EXEC_WRITE_INFO, record.target, at + n);
}

std::size_t buildReadAddress(std::span<std::uint8_t> packet, const RecordValues& record,
                             std::uint32_t address, std::uint16_t count, RandomSource& random) {
    auto p = payload(packet);
    buildRecord(p.first(kRecordSize), record, random);
    // These writes must come after buildRecord, which zero-fills and rewrites the whole record.
    // They replace the main link check, the main sum word and the info link check slots (bytes
    // 48..53).
    putLe32(p, record::kReadAddress, address);
    putLe16(p, record::kReadCount, count);
    // The payload is the record alone, kRecordSize bytes.
    return buildHeader(packet, CMD_EXEC, EXEC_READ_ADDRESS, record.target, kRecordSize);
}

std::size_t buildDssm(std::span<std::uint8_t> packet, std::uint16_t sub, const RecordValues& record,
                      RandomSource& random) {
    auto p = payload(packet);
    buildRecord(p.first(kRecordSize), record, random);
    std::copy(kDssmScript.begin(), kDssmScript.end(), p.begin() + kRecordSize);
    // The payload is the record, the 192-byte script and 64 zero bytes, so kRecordSize + 256 in
    // all.
    std::fill_n(p.begin() + kRecordSize + 192, 64, 0);
    return buildHeader(packet, CMD_EXEC, sub, record.target, kRecordSize + 192 + 64);
}

std::size_t buildReset(std::span<std::uint8_t> packet) {
    static constexpr std::uint8_t kHeader[] = {CMD_RESET, 'R', 'E', 'S', 'T', 0xA8};
    // The reset header is made of fixed bytes rather than buildHeader output, so it carries no
    // Target. Only the payload length field is written afterwards.
    std::copy(std::begin(kHeader), std::end(kHeader), packet.begin());
    putLe16(packet, kPayloadLengthOffset, 2);
    packet[kHeaderSize] = 0;
    packet[kHeaderSize + 1] = 0;
    // The total is the header plus the two zero payload bytes, before the link check is added.
    return kHeaderSize + 2;
}

std::span<const std::uint8_t, 192> dssmScript() {
    return kDssmScript;
}

bool sendRequest(Port& port, std::span<std::uint8_t> packet, std::span<std::uint8_t> framed) {
    // If sealPacket returns zero, the send stops before any framing or writing.
    const std::size_t length = sealPacket(packet);
    if (length == 0) {
        return false;
    }
    const std::size_t frameLength = encodeFrame(packet.first(length), framed);
    // The && short-circuits, so a zero frame length skips writeBlock. The result is false in that
    // case and also when writeBlock fails.
    return frameLength != 0 && port.writeBlock(framed.first(frameLength));
}

}  // namespace gf::link
