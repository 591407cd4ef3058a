/*
 * Simulates one programmer box on the link. Bytes arrive in blocks and are reassembled into frames
 * and decoded into packets. The identification query is answered at once; any other request passes
 * a fixed chain of checks (whole packet, link check, known opcode, refusal, injected status)
 * before it acts on the box's image, data flash or simulated target memory, and each request gets
 * at most one framed reply appended to the caller's buffer. A setup block must be accepted before
 * the requests that rely on it, and a reset after a valid setup arms production cycles. The caller
 * drives those with cycleReady and runCycle, which copy the loaded image into the target, write an
 * optional serial number and return framed status reports. The settings in config_.faults can
 * drop, repeat, corrupt, shorten or spoil a reply, force a status, or make the box go silent.
 */
#include "sim/box.h"

#include <algorithm>
#include <cstring>

#include "base/bytes.h"
#include "base/checks.h"

namespace gf::sim {

namespace {

using namespace link;

// Operation names of the status faults, by request.
const char* operationName(std::uint8_t opcode, std::uint16_t argument) {
    // Gives the key under which config_.faults.status may force a status for this request. EXEC
    // requests are told apart by their argument, and both erase forms share the key "dssm".
    switch (opcode) {
        case CMD_LOAD_SETUP:
            return "setup";
        case CMD_LOAD_DRIVER:
            return "driver";
        case CMD_LOAD_MAIN:
            return "load";
        case CMD_LOAD_AUX:
            return "aux";
        case CMD_PROGRAM_MAIN:
            return "program";
        case CMD_PROGRAM_BSL:
            return "program-bsl";
        case CMD_READ_MAIN:
            return "read";
        case CMD_READ_BSL:
            return "read-bsl";
        case CMD_EXEC:
            switch (argument) {
                case EXEC_ERASE:
                    return "erase";
                case EXEC_BLANK_CHECK:
                    return "blank-check";
                case EXEC_VERIFY_MAIN:
                    return "verify";
                case EXEC_WRITE_LOCK:
                    return "lock";
                case EXEC_READ_INFO:
                    return "read-info";
                case EXEC_WRITE_INFO:
                    return "write-info";
                case EXEC_READ_ADDRESS:
                    return "read-address";
                case EXEC_RSSD_MASS_ERASE:
                case EXEC_FACTORY_RESET:
                    return "dssm";
                default:
                    return "exec";
            }
        default:
            return "unknown";
    }
}

// What the box answers a request it will not carry out with; all are codes the host's
// message tables already explain.
constexpr std::uint8_t kUnknownCommand = 37;
constexpr std::uint8_t kPacketError = STATUS_UNDECODABLE;  // a length that is not the form's
constexpr std::uint8_t kNoSetup = STATUS_EXEC_ERROR;       // needs a setup block not yet taken
constexpr std::uint8_t kWrongChip = 95;                    // header names another chip
constexpr std::uint8_t kOutsideChip = 85;                  // an address range outside the chip

// These are the opcodes the box acts on. CMD_RESET is handled before this test, so it is not
// listed. Any other opcode gets kUnknownCommand.
bool knownOpcode(std::uint8_t opcode) {
    switch (opcode) {
        case CMD_LOAD_SETUP:
        case CMD_LOAD_DRIVER:
        case CMD_LOAD_MAIN:
        case CMD_LOAD_AUX:
        case CMD_EXEC:
        case CMD_PROGRAM_MAIN:
        case CMD_PROGRAM_BSL:
        case CMD_READ_MAIN:
        case CMD_READ_BSL:
        case CMD_FW_BLOCK:
        case CMD_FW_FINISH:
            return true;
        default:
            return false;
    }
}

// The information form of EXEC_WRITE_INFO carries no record: it is 4096 image bytes.
bool informationWrite(std::uint8_t opcode, std::uint16_t argument, std::size_t payload) {
    // Only a payload of exactly kBlockSize bytes counts as this form. A longer EXEC_WRITE_INFO
    // payload is the record form, which exec's switch handles.
    return opcode == CMD_EXEC && argument == EXEC_WRITE_INFO && payload == kBlockSize;
}

// Requests that lean on the downloaded setup for their addresses rather than carrying a
// record of their own.
bool needsSetup(std::uint8_t opcode, std::uint16_t argument, std::size_t payload) {
    // These take their addresses from setup_, so refusal demands a valid setup whose chip bytes
    // match the header.
    return opcode == CMD_LOAD_DRIVER || opcode == CMD_LOAD_MAIN || opcode == CMD_LOAD_AUX ||
           informationWrite(opcode, argument, payload);
}

bool carriesRecord(std::uint8_t opcode, std::uint16_t argument, std::size_t payload) {
    // For EXEC, every form except the plain information write starts with a record. Of the other
    // opcodes, only program-main and the two reads do; loads and program-BSL carry none.
    return opcode == CMD_EXEC
               ? !informationWrite(opcode, argument, payload)
               : opcode == CMD_PROGRAM_MAIN || opcode == CMD_READ_MAIN || opcode == CMD_READ_BSL;
}

// Whether the payload has the length of one of the request's forms.
bool formLength(std::uint8_t opcode, std::uint16_t argument, std::size_t payload) {
    // A program-main payload passes at exactly record plus block, or at more than 32 bytes beyond
    // that. One to 32 extra bytes fail. Opcodes not listed here pass at any length.
    switch (opcode) {
        case CMD_LOAD_SETUP:
        case CMD_LOAD_DRIVER:
            return payload == kSetupBlockSize;
        case CMD_LOAD_MAIN:
        case CMD_LOAD_AUX:
        case CMD_PROGRAM_BSL:
            return payload == kBlockSize;
        case CMD_PROGRAM_MAIN:
            // Record and block, then 32 spare bytes and the routine when there is one.
            return payload == kRecordSize + kBlockSize || payload > kRecordSize + kBlockSize + 32;
        case CMD_EXEC:
            if (argument == EXEC_WRITE_INFO) {
                // The information write is either the bare block or a record followed by at least
                // 1024 + 32 more bytes.
                return payload == kBlockSize || payload >= kRecordSize + 1024 + 32;
            }
            return payload >= kRecordSize;
        case CMD_READ_MAIN:
        case CMD_READ_BSL:
            return payload >= kRecordSize;
        default:
            return true;
    }
}

// The type code and chip bytes a request's header and a record must share.
bool sameChip(std::span<const std::uint8_t> header, std::span<const std::uint8_t> record) {
    // Both type codes must be this programmer's, and the header's family and variant bytes must
    // equal the record's.
    return header[kTypeCodeOffset] == kProgrammerTypeCode &&
           record[record::kTypeCode] == kProgrammerTypeCode &&
           header[kFamilyOffset] == record[record::kFamily] &&
           header[kVariantOffset] == record[record::kVariant];
}

}  // namespace

Box::Box(BoxConfig config) : config_(std::move(config)) {}

void Box::receive(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& out) {
    if (hungUp_) {
        return;
    }
    // One block may complete no frame or several. Each completed frame is handled in order, and
    // its reply goes onto the end of out.
    receiver_.receive(bytes, [&](std::span<const std::uint8_t> frame) { handleFrame(frame, out); });
}

void Box::handleFrame(std::span<const std::uint8_t> frame, std::vector<std::uint8_t>& out) {
    if (hungUp_) {
        return;
    }
    // decodeFrame takes a writable buffer and an in-out length, so the frame is copied into frame_
    // rather than decoded from the receiver's span.
    std::copy(frame.begin(), frame.end(), frame_.begin());
    std::size_t inLength = frame.size();
    std::size_t decoded = 0;
    const std::uint8_t result = decodeFrame(frame_, inLength, packet_, decoded);
    const auto packet = std::span<const std::uint8_t>(packet_.data(), decoded);
    // The identification query is recognised from the decoded bytes before the decode status is
    // looked at, so it is answered even when result is not STATUS_OK. Identifications are not
    // counted as requests.
    if (decoded == kIdentificationSignature.size() &&
        std::equal(packet.begin(), packet.end(), kIdentificationSignature.begin())) {
        ++identifications_;
        replyIdentification(out);
        return;
    }
    if (result != STATUS_OK) {
        return;  // nothing a box could answer; the host's watchdog ends the operation
    }
    handleRequest(packet, out);
}

void Box::handleRequest(std::span<const std::uint8_t> request, std::vector<std::uint8_t>& out) {
    const std::size_t n = request.size();
    const std::uint8_t opcode = request[0];
    const std::uint16_t argument = getLe16(request, kArgumentOffset);
    // A reset is acted on before any validation and is not numbered. It arms cycles only if the
    // setup held at that moment is valid.
    if (opcode == CMD_RESET) {
        restarted_ = setupValid_;  // the box restarts; it sends nothing
        return;
    }
    // A packet too short for its link check, or whose header announces a payload other than
    // the one that came, cannot be trusted for anything else it says.
    const std::size_t declared = getLe16(request, kPayloadLengthOffset);
    // For a 50-byte packet, the header must declare 50 − kHeaderSize − kLinkCheckSize payload
    // bytes. Any other value, or a packet shorter than header plus check, leaves the payload empty
    // and the status kPacketError.
    const bool whole =
        n >= kHeaderSize + kLinkCheckSize && declared == n - kHeaderSize - kLinkCheckSize;
    const auto payload =
        whole ? request.subspan(kHeaderSize, declared) : std::span<const std::uint8_t>{};
    // Requests are numbered from 1 in arrival order, including ones that will be rejected. The
    // fault settings dropReply, repeatReply, corruptReply and hangUpAfter compare against this
    // number.
    ++requests_;
    const int number = requests_;
    std::uint8_t status = STATUS_OK;
    std::vector<std::uint8_t> data;
    // The first failing check sets the status. A status forced by name applies only after every
    // check has passed, and the request is then not carried out.
    if (!whole) {
        status = kPacketError;
    } else if (checks::linkCheck(request.first(n - kLinkCheckSize)) !=
               getLe16(request, n - kLinkCheckSize)) {
        status = STATUS_BAD_CHECK;
    } else if (!knownOpcode(opcode)) {
        status = kUnknownCommand;
    } else if (const std::uint8_t refused = refusal(request.first(kHeaderSize), payload);
               refused != STATUS_OK) {
        status = refused;
    } else if (const auto fault = config_.faults.status.find(operationName(opcode, argument));
               fault != config_.faults.status.end()) {
        status = static_cast<std::uint8_t>(fault->second);
    } else {
        switch (opcode) {
            case CMD_LOAD_SETUP:
                status = loadSetup(request);
                break;
            case CMD_LOAD_DRIVER:
                driver_.assign(payload.begin(), payload.end());
                break;
            case CMD_LOAD_MAIN: {
                // A main-load block lands at the setup's main start rounded down to 16 bytes, plus
                // 1024 per argument step. With main start 0x4408 and argument 4 that is 0x4400 +
                // 0x1000 = 0x5400. Bytes past the image's end are dropped.
                const std::size_t at = (mainStart(setup_) & ~0xFU) + std::size_t{argument} * 1024;
                for (std::size_t i = 0; i < payload.size() && at + i < image_.size(); ++i) {
                    image_[at + i] = payload[i];
                }
                break;
            }
            case CMD_LOAD_AUX:
                // On MSPM0, aux blocks fill the data flash at 1024 bytes per argument step. On
                // other chips the first 2048 payload bytes go to the info start (wrapping at the
                // image's end) and the next 2048 go to 0x1000.
                if (mspm0(setup_)) {
                    const std::size_t at = std::size_t{argument} * 1024;
                    for (std::size_t i = 0; i < payload.size() && at + i < dataFlash_.size(); ++i) {
                        dataFlash_[at + i] = payload[i];
                    }
                } else {
                    const std::uint32_t info = getLe32(setup_, record::kInfoStart) & ~0xFU;
                    for (std::size_t i = 0; i < 2048 && i < payload.size(); ++i) {
                        image_[(info + i) % image_.size()] = payload[i];
                        if (2048 + i < payload.size()) {
                            image_[0x1000 + i] = payload[2048 + i];
                        }
                    }
                }
                break;
            case CMD_EXEC:
                status = exec(argument, payload, data);
                break;
            case CMD_PROGRAM_MAIN:
                status = programMain(argument, payload);
                break;
            case CMD_PROGRAM_BSL:
                // As with every target read and write here, BSL programming answers
                // STATUS_READ_PROTECTED once a lock has been written.
                if (target_.locked) {
                    status = STATUS_READ_PROTECTED;
                } else {
                    // At most kBlockSize bytes are copied, starting at target address 0x1000.
                    std::copy_n(payload.begin(), std::min<std::size_t>(payload.size(), kBlockSize),
                                target_.memory.begin() + 0x1000);
                }
                break;
            case CMD_READ_MAIN:
            case CMD_READ_BSL: {
                if (target_.locked) {
                    status = STATUS_READ_PROTECTED;
                    break;
                }
                const auto record = payload.first(kRecordSize);
                std::size_t from = 0;
                std::size_t count = kBlockSize;
                if (opcode == CMD_READ_MAIN) {
                    from = mainStart(record) + std::size_t{argument} * 1024;
                } else {
                    from = getLe16(record, record::kBslStart);
                    const std::size_t end = getLe16(record, record::kBslEnd);
                    // The BSL read rounds its range to whole 16-byte lines. From 0x1000 to 0x1FFF
                    // it reads (0xFFF / 16 + 1) * 16 = 4096 bytes; an end below the start reads
                    // nothing.
                    count = end >= from ? ((end - from) / 16 + 1) * 16 : 0;
                }
                for (std::size_t i = 0; i < count; ++i) {
                    // Addresses beyond the simulated memory read as 0xFF.
                    data.push_back(from + i < target_.memory.size() ? target_.memory[from + i]
                                                                    : 0xFF);
                }
                break;
            }
            case CMD_FW_BLOCK:
                takeFirmwareBlock(request);
                break;
            case CMD_FW_FINISH:
                // The box restarts with the new firmware and says so when asked.
                upgraded_ = true;
                // After the upgrade finishes, identification replies carry the new text.
                config_.identification = "RZ700MSP V2.00";
                break;
            default:
                status = kUnknownCommand;
        }
    }
    // A stale copy of an earlier reply, arriving where the station waits for this one's.
    out.insert(out.end(), repeated_.begin(), repeated_.end());
    repeated_.clear();
    // dropReply suppresses only the reply. The request has already been carried out.
    if (number != config_.faults.dropReply) {
        std::vector<std::uint8_t> framed;
        reply(request, status, data, framed);
        if (number == config_.faults.repeatReply) {
            repeated_ = framed;
        }
        // A single bit is flipped in the middle byte. If that byte turns into a delimiter or an
        // escape, a further XOR with 0x03 moves it off that value, so the damage shows as bad
        // content rather than a change of framing.
        if (number == config_.faults.corruptReply && framed.size() > 4) {
            framed[framed.size() / 2] ^= 0x01;  // a bit error on the line
            if (framed[framed.size() / 2] == kDelimiter || framed[framed.size() / 2] == kEscape) {
                framed[framed.size() / 2] ^= 0x03;
            }
        }
        out.insert(out.end(), framed.begin(), framed.end());
    }
    // From request number hangUpAfter onward, receive and handleFrame return at once, so the box
    // stays silent for good. A value of 0 turns this off.
    if (config_.faults.hangUpAfter != 0 && number >= config_.faults.hangUpAfter) {
        hungUp_ = true;
    }
}

// Why the box will not carry out a request that arrived whole, or STATUS_OK.
std::uint8_t Box::refusal(std::span<const std::uint8_t> header,
                          std::span<const std::uint8_t> payload) const {
    const std::uint8_t opcode = header[0];
    const std::uint16_t argument = getLe16(header, kArgumentOffset);
    // Upgrade requests skip every check below, including the length check.
    if (opcode == CMD_FW_BLOCK || opcode == CMD_FW_FINISH) {
        return STATUS_OK;  // upgrade requests speak to the box's loader, not about a chip
    }
    if (!formLength(opcode, argument, payload.size())) {
        return kPacketError;
    }
    if (header[kTypeCodeOffset] != kProgrammerTypeCode) {
        return kWrongChip;
    }
    // record starts out as the held setup, so requests that carry no record are range-checked
    // against the setup's addresses.
    std::span<const std::uint8_t> record = setup_;
    if (needsSetup(opcode, argument, payload.size())) {
        if (!setupValid_) {
            return kNoSetup;
        }
        if (!sameChip(header, record)) {
            return kWrongChip;
        }
    }
    // When the request carries its own record, that record replaces setup_ for the range checks
    // below. It must itself match the chip and be consistent.
    if (carriesRecord(opcode, argument, payload.size())) {
        record = payload.first(kRecordSize);
        if (!sameChip(header, record)) {
            return kWrongChip;
        }
        if (!consistent(record)) {
            return kOutsideChip;
        }
    }
    const std::size_t offset = std::size_t{argument} * 1024;
    switch (opcode) {
        case CMD_LOAD_MAIN:
        case CMD_PROGRAM_MAIN:
        case CMD_READ_MAIN:
            // The block's start must not pass main end. With main 0x4400 to 0x7FFF, argument 14
            // starts at 0x7C00 and is accepted, while argument 15 starts at 0x8000 and is refused.
            return (mainStart(record) & ~0xFU) + offset > mainEnd(record) ? kOutsideChip
                                                                          : STATUS_OK;
        case CMD_LOAD_AUX:
            // MSPM0 aux positions must fall inside the data flash. Other chips take a single aux
            // block, at argument 0.
            if (mspm0(record) ? offset >= dataFlash_.size() : argument != 0) {
                return kOutsideChip;
            }
            return STATUS_OK;
        case CMD_PROGRAM_BSL:
            return argument != 0 ? kOutsideChip : STATUS_OK;
        default:
            return STATUS_OK;
    }
}

// A main flash that ends before it starts, or past the largest chip, would have the box
// erase and check memory it does not have.
bool Box::consistent(std::span<const std::uint8_t> record) const {
    return mainStart(record) <= mainEnd(record) && mainEnd(record) < target_.memory.size();
}

std::uint8_t Box::loadSetup(std::span<const std::uint8_t> request) {
    // The block is copied so that scrambleSetupBlock can change it in place, keyed by the
    // request's argument, before the intactness check; the request itself is left as it came.
    std::array<std::uint8_t, kSetupBlockSize> block{};
    std::copy_n(request.begin() + kHeaderSize, kSetupBlockSize, block.begin());
    scrambleSetupBlock(block, getLe16(request, kArgumentOffset));
    const bool valid = setupBlockIntact(block);
    const auto record = std::span<const std::uint8_t>(block).subspan(setup::kRecord, kRecordSize);
    // A block the box has read replaces the setup it held, even when it is refused: the
    // host meant the old one to go.
    if (!valid) {
        setupValid_ = false;
        return STATUS_EXEC_ERROR;
    }
    if (!sameChip(request, record)) {
        setupValid_ = false;
        return kWrongChip;
    }
    if (!consistent(record)) {
        setupValid_ = false;
        return kOutsideChip;
    }
    // The record, the parsed block and its nonmain bytes are adopted only after all three checks
    // pass. Clearing produced_ restarts cycle counting and serial numbering at index 0, and
    // clearing restarted_ means a reset is needed before cycles run again.
    std::copy_n(record.begin(), kRecordSize, setup_.begin());
    setupBlock_ = readSetupBlock(block).block;
    std::copy(setupBlock_.nonmain.begin(), setupBlock_.nonmain.end(), setupNonmain_.begin());
    setupBlock_.nonmain = {};  // it pointed into the request
    setupValid_ = true;
    restarted_ = false;
    produced_.clear();
    return STATUS_OK;
}

std::uint32_t Box::mainStart(std::span<const std::uint8_t> record) const {
    return getLe32(record, record::kMainStart);
}

std::uint32_t Box::mainEnd(std::span<const std::uint8_t> record) const {
    return getLe32(record, record::kMainEnd);
}

bool Box::mspm0(std::span<const std::uint8_t> record) const {
    // A record is MSPM0 when its family byte has 0xE in the high nibble; for example, 0xE3
    // qualifies and 0x53 does not.
    return (record[record::kFamily] & 0xF0) == 0xE0;
}

std::uint8_t Box::programMain(std::uint16_t position, std::span<const std::uint8_t> payload) {
    if (target_.locked) {
        return STATUS_READ_PROTECTED;
    }
    const auto record = payload.first(kRecordSize);
    // position counts in 1 KiB steps from the main start rounded down to 16 bytes. Refusal has
    // already checked that this start does not pass main end.
    const std::size_t at = (mainStart(record) & ~0xFU) + std::size_t{position} * 1024;
    // The last block of a chip whose size is no multiple of 4 KiB reaches past its flash.
    for (std::size_t i = 0; i < kBlockSize && at + i <= mainEnd(record); ++i) {
        target_.memory[at + i] = payload[kRecordSize + i];
    }
    return STATUS_OK;
}

std::uint8_t Box::verify(std::span<const std::uint8_t> record, std::vector<std::uint8_t>& data) {
    if (target_.locked) {
        return STATUS_READ_PROTECTED;
    }
    const std::uint32_t start = mainStart(record);
    const std::uint32_t end = mainEnd(record);
    const auto main = std::span<const std::uint8_t>(target_.memory);
    // The byte sum over start to end is cut to its low 16 bits for the reply.
    const auto sum = static_cast<std::uint16_t>(checks::byteSum(main, start, end));
    const std::uint16_t link = checks::linkCheck(main, start, end);
    std::array<std::uint8_t, 8> payload{};
    // The verify reply is eight bytes whose layout depends on the chip. MSP430 puts the sum at
    // offset 2 and the link check at 4. MSPM0 with interface bits 0–2 clear puts the sum at 2 and
    // the link check at 6. Other MSPM0 put the TI CRC32's high half at 2 and its low half at 4.
    if (!mspm0(record)) {
        putLe16(payload, 2, sum);
        putLe16(payload, 4, link);
    } else if ((record[record::kInterface] & 0x07) == 0) {
        putLe16(payload, 2, sum);
        putLe16(payload, 6, link);
    } else {
        const std::uint32_t crc = checks::tiCrc32(main, start, end);
        putLe16(payload, 2, static_cast<std::uint16_t>(crc >> 16));
        putLe16(payload, 4, static_cast<std::uint16_t>(crc));
    }
    data.assign(payload.begin(), payload.end());
    return STATUS_OK;
}

std::uint8_t Box::exec(std::uint16_t sub, std::span<const std::uint8_t> payload,
                       std::vector<std::uint8_t>& data) {
    // The plain information write takes its address and size from setup_, which refusal has
    // required to be valid.
    if (informationWrite(CMD_EXEC, sub, payload.size())) {
        if (target_.locked) {
            return STATUS_READ_PROTECTED;
        }
        const std::uint32_t info = getLe32(setup_, record::kInfoStart);
        // Each information segment is 128 bytes, so 4 segments give 512 bytes.
        const std::size_t count = setup_[record::kInfoSegments] * std::size_t{128};
        for (std::size_t i = 0; i < count && info + i < target_.memory.size(); ++i) {
            target_.memory[info + i] = payload[i];
        }
        return STATUS_OK;
    }
    const auto record = payload.first(kRecordSize);
    const std::uint32_t start = mainStart(record);
    const std::uint32_t end = mainEnd(record);
    const std::uint32_t info = getLe32(record, record::kInfoStart);
    const std::size_t infoBytes = record[record::kInfoSegments] * std::size_t{128};
    auto& memory = target_.memory;
    switch (sub) {
        case EXEC_ERASE:
            if (target_.locked) {
                return STATUS_READ_PROTECTED;
            }
            // Main start through main end inclusive is filled with 0xFF. consistent() has already
            // ensured start ≤ end and that end lies inside memory.
            std::fill(memory.begin() + start, memory.begin() + end + 1, 0xFF);
            // Information memory is erased as well only for MSP430 records whose info-erase low
            // nibble is all ones.
            if ((record[record::kInfoErase] & 0x0F) == 0x0F && !mspm0(record)) {
                for (std::size_t i = 0; i < infoBytes && info + i < memory.size(); ++i) {
                    memory[info + i] = 0xFF;
                }
            }
            return STATUS_OK;
        case EXEC_BLANK_CHECK:
            if (target_.locked) {
                return STATUS_READ_PROTECTED;
            }
            return std::all_of(memory.begin() + start, memory.begin() + end + 1,
                               [](std::uint8_t b) { return b == 0xFF; })
                       ? STATUS_OK
                       : STATUS_NOT_BLANK;
        case EXEC_VERIFY_MAIN:
            return verify(record, data);
        case EXEC_WRITE_LOCK:
            // Writing the lock always succeeds, and its answer is STATUS_FUSE_BLOWN rather than
            // STATUS_OK.
            target_.locked = true;
            return STATUS_FUSE_BLOWN;
        case EXEC_READ_INFO:
            if (target_.locked) {
                return STATUS_READ_PROTECTED;
            }
            if (mspm0(record)) {
                // On MSPM0 the information read returns up to 1024 nonmain bytes, padded with
                // zeros to kBlockSize.
                data.assign(target_.nonmain.begin(),
                            target_.nonmain.begin() + std::min<std::size_t>(infoBytes, 1024));
                data.resize(kBlockSize, 0x00);
            } else {
                for (std::size_t i = 0; i < infoBytes; ++i) {
                    data.push_back(info + i < memory.size() ? memory[info + i] : 0xFF);
                }
            }
            return STATUS_OK;
        case EXEC_WRITE_INFO: {
            if (target_.locked) {
                return STATUS_READ_PROTECTED;
            }
            // The form check guarantees at least record + 1056 bytes, so this copies exactly 1024
            // nonmain bytes.
            const auto nonmain = payload.subspan(
                kRecordSize, std::min<std::size_t>(1024, payload.size() - kRecordSize));
            std::copy(nonmain.begin(), nonmain.end(), target_.nonmain.begin());
            return STATUS_OK;
        }
        case EXEC_READ_ADDRESS: {
            if (target_.locked) {
                return STATUS_READ_PROTECTED;
            }
            const std::uint32_t address = getLe32(record, record::kReadAddress);
            // The count is rounded up to 16 and then clamped between 256 and kBlockSize. A request
            // for 10 bytes reads 256; one for 300 reads 304, provided kBlockSize is at least that.
            const std::size_t count = std::min<std::size_t>(
                std::max<std::size_t>((getLe16(record, record::kReadCount) + 15U) / 16 * 16, 256),
                kBlockSize);
            for (std::size_t i = 0; i < count; ++i) {
                const std::uint64_t a = std::uint64_t{address} + i;
                // On MSPM0, addresses from the info start up to the nonmain size read nonmain
                // bytes; everything else reads main memory, or 0xFF past its end. The 64-bit sum
                // keeps address + i from wrapping.
                if (mspm0(record) && a >= info && a - info < target_.nonmain.size()) {
                    data.push_back(target_.nonmain[a - info]);
                } else {
                    data.push_back(a < memory.size() ? memory[a] : 0xFF);
                }
            }
            return STATUS_OK;
        }
        case EXEC_RSSD_MASS_ERASE:
        case EXEC_FACTORY_RESET:
            // Both forms clear main flash and the lock. A factory reset also restores nonmain from
            // the copy kept out of the setup block.
            std::fill(memory.begin() + start, memory.begin() + end + 1, 0xFF);
            target_.locked = false;
            if (sub == EXEC_FACTORY_RESET) {
                std::copy(setupNonmain_.begin(), setupNonmain_.end(), target_.nonmain.begin());
            }
            return STATUS_OK;
        default:
            return kUnknownCommand;
    }
}

void Box::replyIdentification(std::vector<std::uint8_t>& out) {
    const std::string& text = config_.identification;
    // The text is capped so that it, its NUL and the two-byte check all fit in kPacketBufferSize.
    const std::size_t textLength =
        std::min<std::size_t>(text.size(), kPacketBufferSize - kIdentificationTextOffset - 3);
    std::array<std::uint8_t, kPacketBufferSize> reply{};
    std::copy(kIdentificationSignature.begin(), kIdentificationSignature.end(), reply.begin());
    putLe16(reply, kIdentificationLengthOffset, static_cast<std::uint16_t>(textLength));
    std::memcpy(reply.data() + kIdentificationTextOffset, text.data(), textLength);
    // Text, its NUL, then a link check the host does not verify.
    const std::size_t checked = kIdentificationTextOffset + textLength + 1;
    putLe16(reply, checked, checks::linkCheck(std::span(reply).first(checked)));
    const auto packet = std::span(reply).first(checked + kLinkCheckSize);
    const std::size_t at = out.size();
    // out grows by exactly the encoded size, and the frame is written after anything already in
    // it.
    out.resize(at + frameSize(packet, 0));
    encodeFrame(packet, std::span(out).subspan(at), 0);
}

// A status reply (payload: the status and a zero) or a data reply (the data).
void Box::reply(std::span<const std::uint8_t> request, std::uint8_t status,
                std::span<const std::uint8_t> data, std::vector<std::uint8_t>& out) {
    // A status reply carries two bytes, the status and then a zero. Data is sent only when there
    // is some and the status is OK, so a failed read returns just its status.
    const std::size_t payload = data.empty() || status != STATUS_OK ? 2 : data.size();
    std::vector<std::uint8_t> packet(kHeaderSize + payload + kLinkCheckSize, 0);
    // The reply echoes the request's header bytes up to the payload-length field.
    std::copy_n(request.begin(), kPayloadLengthOffset, packet.begin());
    putLe16(packet, kPayloadLengthOffset,
            static_cast<std::uint16_t>(payload + (requests_ == config_.faults.shortReply ? 2 : 0)));
    if (payload == 2) {
        packet[kHeaderSize] = status;
    } else {
        std::copy(data.begin(), data.end(), packet.begin() + kHeaderSize);
    }
    sealPacket(packet);
    // With badCheck, the last byte is spoiled after sealing, so the link check no longer matches.
    if (requests_ == config_.faults.badCheck) {
        packet.back() ^= 0x5A;
    }
    const std::size_t at = out.size();
    out.resize(at + frameSize(packet, 0));
    encodeFrame(packet, std::span(out).subspan(at), 0);
}

// Undoes the pad (2048 bytes further on) and the mask of an upgrade block and keeps the three
// image bytes of every four-byte group at the block's place.
void Box::takeFirmwareBlock(std::span<const std::uint8_t> request) {
    if (request.size() < kHeaderSize + 4096) {
        return;
    }
    // Byte 1 divided by 4 gives the block number. Each block covers 2048 firmware bytes, wrapping
    // at the firmware buffer's size.
    const std::size_t block = request[1] / 4;
    const std::uint16_t mask = getLe16(request, 2);
    const std::size_t offset = (block * 2048) % firmware_.size();
    for (std::size_t i = 0; i < 2048; ++i) {
        const std::uint8_t word = request[8 + i] ^ request[8 + 2048 + i];
        std::uint8_t b = 0;
        // In each four-byte group, bytes 0 and 2 are unmasked with the mask's low byte and byte 1
        // with its high byte; byte 3 is stored as zero.
        switch (i % 4) {
            case 0:
            case 2:
                b = word ^ static_cast<std::uint8_t>(mask);
                break;
            case 1:
                b = word ^ static_cast<std::uint8_t>(mask >> 8);
                break;
            default:
                b = 0;
        }
        firmware_[(offset + i) % firmware_.size()] = b;
    }
}

bool Box::cycleReady() const {
    // A cycle needs a valid setup, a reset since it was loaded, a box that has not hung up, and
    // fewer than config_.cycles chips produced so far. A count limit in the setup block can lower
    // that ceiling further.
    if (!setupValid_ || !restarted_ || hungUp_ ||
        static_cast<int>(produced_.size()) >= config_.cycles) {
        return false;
    }
    return !setupBlock_.countLimited || produced_.size() < setupBlock_.countLimit;
}

std::vector<std::uint8_t> Box::statusReport(std::uint8_t stage, std::uint8_t result,
                                            std::uint16_t count, std::uint16_t total) const {
    // The report is laid out as type, stage, result, then count and total as little-endian 16-bit
    // values at offsets 3 and 5. Byte 7 makes all eight bytes sum to zero modulo 256.
    std::array<std::uint8_t, kStatusReportSize> r{MSG_STATUS, stage, result};
    putLe16(r, 3, count);
    putLe16(r, 5, total);
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < 7; ++i) {
        sum = static_cast<std::uint8_t>(sum + r[i]);
    }
    r[7] = static_cast<std::uint8_t>(-sum);
    std::vector<std::uint8_t> out(frameSize(r, 0));
    encodeFrame(r, out, 0);
    return out;
}

std::vector<std::vector<std::uint8_t>> Box::runCycle() {
    std::vector<std::vector<std::uint8_t>> reports;
    const std::size_t index = produced_.size();
    const auto record = std::span<const std::uint8_t>(setup_);
    const std::uint32_t start = mainStart(record);
    const std::uint32_t end = mainEnd(record);
    const std::uint16_t kib = getLe16(record, record::kSizeKib);
    // Reports go out in a fixed order: stages 16 and 48, a stage-64 progress report every 32 KiB,
    // stage 112, stages 160 and 122 in some cases, and finally stage 240 carrying the result.
    reports.push_back(statusReport(16, 0, 0, 0));
    reports.push_back(statusReport(48, 0, 0, 0));
    std::fill(target_.memory.begin() + start, target_.memory.begin() + end + 1, 0xFF);
    target_.locked = false;
    for (std::uint16_t position = 0; position < kib;
         position = static_cast<std::uint16_t>(position + 4)) {
        // position steps by 4 KiB, so a 128 KiB chip reports progress at 0, 32, 64 and 96.
        if (position % 32 == 0) {
            reports.push_back(statusReport(64, 0, position, kib));
        }
    }
    // The loaded image is copied over the freshly erased main range, so the target holds what was
    // downloaded.
    std::copy(image_.begin() + start, image_.begin() + end + 1, target_.memory.begin() + start);

    // The chip's serial number: this box's first number plus one step per chip.
    ProducedChip chip;
    if (setupBlock_.serialMode != 0) {
        // Serial numbers are written little-endian: 4 bytes of the low word, or 8 bytes with the
        // high word after it, reversed when interface bit 4 is set. With a first number of 100 and
        // a step of 2, the fourth chip (index 3) gets 106.
        const int length = setupBlock_.serialLength == 8 ? 8 : 4;
        const std::uint32_t address = setupBlock_.serialAddress;
        chip.numbered = true;
        chip.serialLow =
            setupBlock_.serialFirst + static_cast<std::uint32_t>(index) * setupBlock_.serialStep;
        chip.serialHigh = setupBlock_.serialHigh;
        const bool reverse = (record[record::kInterface] & 0x10) != 0;
        for (int i = 0; i < length; ++i) {
            const std::uint32_t word = i < 4 ? chip.serialLow : chip.serialHigh;
            const std::uint64_t at =
                std::uint64_t{address} + static_cast<std::uint64_t>(reverse ? length - 1 - i : i);
            if (at < target_.memory.size()) {
                target_.memory[at] = static_cast<std::uint8_t>(word >> (8 * (i % 4)));
            }
        }
    }
    reports.push_back(statusReport(112, 0, 0, 0));
    // MSPM0 chips whose permission bits 0x60 are set also get nonmain rewritten from the setup,
    // plus two extra reports.
    if ((record[record::kPermissions] & 0x60) != 0 && mspm0(record)) {
        std::copy(setupNonmain_.begin(), setupNonmain_.end(), target_.nonmain.begin());
        reports.push_back(statusReport(160, 0, 0, 0));
        reports.push_back(statusReport(122, 0, 0, 0));
    }
    const int every = config_.faults.ngEvery;
    // With ngEvery set to 3, chips at indices 2, 5 and 8 are NG; 0 makes every chip OK. The final
    // report carries 6 for OK and 0x45 for NG.
    chip.ok = every == 0 || (index + 1) % static_cast<std::size_t>(every) != 0;
    reports.push_back(statusReport(240, chip.ok ? 6 : 0x45, 0, 0));
    produced_.push_back(chip);
    return reports;
}

}  // namespace gf::sim
