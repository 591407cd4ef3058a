#include "ops/operations.h"

#include <algorithm>

#include "base/bytes.h"
#include "base/strformat.h"
#include "ops/messages.h"

namespace gf::ops {

namespace {
using namespace link;
constexpr std::uint8_t kVerifyMismatch = 52;

// Copies up to `count` payload bytes to dest[at...], as far as both reach.
void copyPayload(std::span<const std::uint8_t> payload, std::span<std::uint8_t> dest,
                 std::size_t at, std::size_t count) {
    for (std::size_t i = 0; i < count && i < payload.size() && at + i < dest.size(); ++i) {
        dest[at + i] = payload[i];
    }
}
}  // namespace

Operations::Operations(Job& job) : job_(job) {
    registerHandlers();
}

void Operations::begin(int ch, std::uint8_t op, const char* startLine, std::uint16_t timeout,
                       std::uint16_t transferTarget) {
    job_.channels[ch].currentOp = op;
    if (startLine != nullptr) {
        line(ch, startLine);
    }
    job_.channels.progressStart(ch, timeout, transferTarget);
}

std::span<const std::uint8_t> Operations::routine(int ch) const {
    if (!job_.chip.driverLoadRequest) {
        return {};
    }
    return job_.driver.routine(job_.channels[ch].currentOp);
}

std::span<const std::uint8_t> Operations::vectors() const {
    return job_.image.main().subspan(0xFFE0, kVectorSize);
}

bool Operations::failed(int ch, std::uint8_t status) {
    if (isSuccess(status)) {
        return false;
    }
    job_.channels.reportStatus(ch, status);
    return true;
}

// A read is only as good as its data: a reply that is not a data reply of at least the length
// asked for ends the read failed, so no host bytes are ever taken for the chip's.
std::optional<std::span<const std::uint8_t>> Operations::readPayload(int ch, std::uint8_t status,
                                                                     std::size_t expected) {
    const auto reply = job_.channels[ch].reply();
    if (status != STATUS_OK) {
        if (isSuccess(status)) {
            job_.channels.fail(ch, Outcome::Failed, status,
                               strformat("The programmer answered the read with status %u and "
                                         "no data: nothing was read.",
                                         unsigned{status}));
        } else {
            job_.channels.reportStatus(ch, status);
        }
        return std::nullopt;
    }
    const std::size_t length =
        reply.size() >= kHeaderSize ? getLe16(reply, kPayloadLengthOffset) : 0;
    if (length < expected || reply.size() < kHeaderSize + length) {
        job_.channels.fail(ch, Outcome::Failed, STATUS_UNDECODABLE,
                           strformat("The programmer sent %zu bytes where %zu were asked for: "
                                     "nothing was read.",
                                     length, expected));
        return std::nullopt;
    }
    return reply.subspan(kHeaderSize, length);
}

bool Operations::nextBlock(int ch, int gaugeLead) {
    Channel& c = job_.channels[ch];
    c.transferPosition = static_cast<std::uint16_t>(c.transferPosition + 4);
    c.gauge.setPosition(c.transferPosition + gaugeLead);
    return c.transferPosition < c.transferTarget;
}

// ---- starters

void Operations::startDownload(int ch) {
    begin(ch, OP_LOAD_SETUP, "开始下载芯片数据......", 0, 500);
    buildLoadSetup(packet(ch), recordValues(job_), blockValues(job_, ch), job_.random);
    send(ch);
}

void Operations::startDriverDownload(int ch) {
    begin(ch, OP_LOAD_DRIVER, nullptr, 500, 4);
    job_.channels[ch].gauge.setPosition(3);
    buildLoadDriver(packet(ch), target(job_), static_cast<std::uint16_t>(job_.driver.length()),
                    job_.driver.buffer());
    send(ch);
}

void Operations::startMainDownload(int ch) {
    begin(ch, OP_LOAD_MAIN, nullptr, 0, mainKib());
    sendMainDownloadBlock(ch);
}

void Operations::sendMainDownloadBlock(int ch) {
    buildLoadMain(packet(ch), target(job_), job_.channels[ch].transferPosition, job_.image.main(),
                  job_.chip.mainStart);
    send(ch);
}

void Operations::startAuxDownload(int ch) {
    begin(ch, OP_LOAD_AUX, "Download Info/BSL Data.......", 0, 4);
    buildLoadAuxInfo(packet(ch), target(job_), job_.image.main(), job_.chip.infoStart);
    send(ch);
}

void Operations::startDataFlashDownload(int ch) {
    begin(ch, OP_LOAD_DATA_FLASH, "Download Data Flash.......", 500, 4);
    buildLoadAuxDataFlash(packet(ch), target(job_), job_.channels[ch].transferPosition,
                          job_.image.dataFlash());
    send(ch);
}

void Operations::startBlankCheck(int ch) {
    begin(ch, OP_BLANK_CHECK, "开始芯片查空......", 1500, mainKib());
    buildExec(packet(ch), EXEC_BLANK_CHECK, recordValues(job_), vectors(), routine(ch),
              job_.random);
    send(ch);
}

void Operations::startErase(int ch, bool sequence) {
    if (sequence) {
        job_.channels[ch].sequence = true;
    }
    begin(ch, OP_ERASE, "执行芯片擦除......", 1000, mainKib());
    buildExec(packet(ch), EXEC_ERASE, recordValues(job_), vectors(), routine(ch), job_.random);
    send(ch);
}

void Operations::startDssm(int ch, std::uint16_t sub) {
    begin(ch, OP_DSSM,
          sub == EXEC_FACTORY_RESET ? "Handle Chip RSSD-Factory Reset......"
                                    : "Handle Chip RSSD Mass Erasing......",
          1000, mainKib());
    buildDssm(packet(ch), sub, recordValues(job_), job_.random);
    send(ch);
}

void Operations::startProgramMain(int ch) {
    begin(ch, OP_PROGRAM_MAIN, "开始Main Flash编程......", 0, mainKib());
    sendProgramBlock(ch);
}

void Operations::sendProgramBlock(int ch) {
    buildProgramMain(packet(ch), job_.channels[ch].transferPosition, recordValues(job_),
                     job_.image.main(), routine(ch), job_.random);
    send(ch);
}

void Operations::startVerify(int ch) {
    begin(ch, OP_VERIFY_MAIN, "开始Main Flash数据校验......", 500, mainKib());
    sendVerify(ch);
}

void Operations::sendVerify(int ch) {
    buildExec(packet(ch), EXEC_VERIFY_MAIN, recordValues(job_), vectors(), routine(ch),
              job_.random);
    send(ch);
}

void Operations::startWriteNonmain(int ch) {
    begin(ch, OP_WRITE_CONFIG, "写芯片NONMAIN数据......", 500, mainKib());
    // The NONMAIN form always carries the configuration-writing routine.
    buildWriteNonmain(packet(ch), recordValues(job_), job_.image.nonmain(),
                      job_.driver.routine(OP_WRITE_CONFIG), job_.random);
    send(ch);
}

void Operations::startWriteLock(int ch) {
    begin(ch, OP_WRITE_CONFIG, "写芯片Lock Bits数据......", 500, mainKib());
    buildExec(packet(ch), EXEC_WRITE_LOCK, recordValues(job_), vectors(), routine(ch), job_.random);
    send(ch);
}

void Operations::startProgramInfo(int ch) {
    job_.channels[ch].transferPosition = 0;
    job_.channels[ch].watchdog = kWatchdogDefault;
    begin(ch, OP_PROGRAM_INFO, "Programming Info Data......", 500, mainKib());
    buildWriteInfo(packet(ch), target(job_), job_.image.main(), job_.chip.infoStart);
    send(ch);
}

void Operations::startProgramBsl(int ch) {
    job_.channels[ch].transferPosition = 0;
    job_.channels[ch].watchdog = kWatchdogDefault;
    begin(ch, OP_PROGRAM_BSL, "Programming BSL Memory......", 500, mainKib());
    buildProgramBsl(packet(ch), target(job_), job_.image.main());
    send(ch);
}

void Operations::startReadMain(int ch) {
    begin(ch, OP_READ_MAIN, "读取芯片Main Flash Data......", 0, mainKib());
    sendReadBlock(ch);
}

void Operations::sendReadBlock(int ch) {
    buildRead(packet(ch), CMD_READ_MAIN, job_.channels[ch].transferPosition, recordValues(job_),
              vectors(), job_.random);
    send(ch);
}

void Operations::startReadBsl(int ch) {
    const auto span = static_cast<std::uint16_t>(
        job_.chip.bslEnd >= job_.chip.bslStart ? (job_.chip.bslEnd - job_.chip.bslStart) / 1024
                                               : 0);
    begin(ch, OP_READ_BSL, "读取芯片BSL数据......", 500, span);
    buildRead(packet(ch), CMD_READ_BSL, 0, recordValues(job_), vectors(), job_.random);
    send(ch);
}

void Operations::startReadInfo(int ch) {
    const bool mspm0 = job_.chip.isMspm0();
    begin(ch, mspm0 ? OP_READ_NONMAIN : OP_READ_INFO,
          mspm0 ? "Read Chip NONMAIN Data......" : "Read Chip Info Data......", 500, mainKib());
    buildExec(packet(ch), EXEC_READ_INFO, recordValues(job_), vectors(), {}, job_.random);
    send(ch);
}

void Operations::startReadAddress(int ch) {
    begin(ch, OP_READ_ADDRESS, nullptr, 500, mainKib());
    job_.channels[ch].gauge.setPosition(250);
    buildReadAddress(packet(ch), recordValues(job_), job_.readAddress.address,
                     job_.readAddress.length, job_.random);
    send(ch);
}

// ---- shared endings

void Operations::downloadComplete(int ch) {
    Channel& c = job_.channels[ch];
    job_.channels.succeed(ch);
    c.downloaded = true;
    line(ch, "Download Success!");
    buildReset(packet(ch));
    job_.channels.sendOnly(ch);
    // The restart hands the box its own production cycles.
    c.cycling = true;
}

void Operations::sequenceSuccess(int ch) {
    line(ch, "Auto-Program Success!");
    job_.log.plain(std::string(36, '-'));
    job_.channels.succeed(ch);
}

void Operations::afterMainProgrammed(int ch) {
    Channel& c = job_.channels[ch];
    using enum chip::ControlId;
    const bool infoOption = !job_.chip.isMspm0() && job_.chip.infoSegments > 0 &&
                            job_.controls[ChkBoxEnPrtInfoEP].checked;
    if (infoOption) {
        startProgramInfo(ch);
    } else if (job_.project.bslOption) {
        startProgramBsl(ch);
    } else if (c.sequence) {
        startVerify(ch);
    } else {
        job_.channels.succeed(ch);
    }
}

// The checksum the programmer computed over the chip's main flash, in reply bytes 10..15.
bool Operations::verifyMatches(int ch) const {
    const auto reply = job_.channels[ch].reply();
    if (reply.size() < 16) {
        return false;
    }
    const std::uint16_t b10 = getLe16(reply, 10);
    const std::uint16_t b12 = getLe16(reply, 12);
    const std::uint16_t b14 = getLe16(reply, 14);
    const image::Checksums& s = job_.sums;
    if (!job_.chip.isMspm0()) {
        return b10 == s.mainAcc16 && b12 == s.mainLinkCheck;
    }
    if ((job_.options.interfaceByte & 0x07) == 0) {
        return b10 == s.mainAcc16 && b14 == s.mainLinkCheck;
    }
    return (std::uint32_t{b10} << 16 | b12) == s.mainCrc32Ti;
}

// ---- reply handlers

void Operations::registerHandlers() {
    Channels& channels = job_.channels;
    const auto both = [&](std::uint8_t op, const ReplyHandler& h) { channels.setRoute(op, h, h); };

    both(OP_LOAD_SETUP, [this](std::uint8_t s, int ch) {
        if (!failed(ch, s)) {
            job_.chip.isMspm0() ? startDriverDownload(ch) : startMainDownload(ch);
        }
    });
    both(OP_LOAD_DRIVER, [this](std::uint8_t s, int ch) {
        if (!failed(ch, s)) {
            startMainDownload(ch);
        }
    });
    both(OP_LOAD_MAIN, [this](std::uint8_t s, int ch) {
        if (failed(ch, s)) {
            return;
        }
        if (nextBlock(ch, 0)) {
            sendMainDownloadBlock(ch);
        } else if (!job_.chip.isMspm0()) {
            startAuxDownload(ch);
        } else if (job_.project.dataFlashOption) {
            startDataFlashDownload(ch);
        } else {
            downloadComplete(ch);
        }
    });
    both(OP_LOAD_DATA_FLASH, [this](std::uint8_t s, int ch) {
        if (failed(ch, s)) {
            return;
        }
        if (nextBlock(ch, 0)) {
            buildLoadAuxDataFlash(packet(ch), target(job_), job_.channels[ch].transferPosition,
                                  job_.image.dataFlash());
            send(ch);
        } else {
            downloadComplete(ch);
        }
    });
    both(OP_LOAD_AUX, [this](std::uint8_t s, int ch) {
        if (!failed(ch, s)) {
            downloadComplete(ch);
        }
    });
    both(OP_BLANK_CHECK, [this](std::uint8_t s, int ch) {
        if (isSuccess(s)) {
            line(ch, "Chip is Blank!");
            job_.channels.succeed(ch);
            return;
        }
        const int refined = s & 0x7F;
        if (refined == 21) {
            job_.channels.fail(ch, Outcome::Failed, s, "Chip is not blank!");
            return;
        }
        if (refined == 16 || refined == 19) {
            line(ch, "Chip ihas protected, Do chip Erasing...");
        }
        job_.channels.reportStatus(ch, s);
    });
    both(OP_ERASE, [this](std::uint8_t s, int ch) {
        if (failed(ch, s)) {
            return;
        }
        line(ch, "Chip has been erased!");
        if (job_.channels[ch].sequence) {
            startProgramMain(ch);
        } else {
            job_.channels.succeed(ch);
        }
    });
    both(OP_PROGRAM_MAIN, [this](std::uint8_t s, int ch) {
        if (failed(ch, s)) {
            return;
        }
        if (nextBlock(ch, 1)) {
            sendProgramBlock(ch);
            return;
        }
        line(ch, "Main Flash Programming Success!");
        afterMainProgrammed(ch);
    });
    both(OP_PROGRAM_INFO, [this](std::uint8_t s, int ch) {
        if (failed(ch, s)) {
            return;
        }
        line(ch, "Info Data Programming Success!");
        if (job_.project.bslOption) {
            startProgramBsl(ch);
        } else if (job_.channels[ch].sequence) {
            startVerify(ch);
        } else {
            job_.channels.succeed(ch);
        }
    });
    both(OP_PROGRAM_BSL, [this](std::uint8_t s, int ch) {
        if (failed(ch, s)) {
            return;
        }
        line(ch, "BSL Memory Programming Success!");
        if (!job_.channels[ch].sequence) {
            job_.channels.succeed(ch);
            return;
        }
        job_.channels[ch].currentOp = OP_VERIFY_MAIN;
        job_.channels.progressStart(ch, 500, mainKib());
        line(ch, "Do Main Flash Verification......");
        sendVerify(ch);
    });
    both(OP_VERIFY_MAIN, [this](std::uint8_t s, int ch) {
        if (failed(ch, s)) {
            return;
        }
        if (!verifyMatches(ch)) {
            job_.channels.reportStatus(ch, kVerifyMismatch);
            return;
        }
        line(ch, "Main Flash Verification Success!");
        const bool sequence = job_.channels[ch].sequence;
        using enum chip::ControlId;
        if (!job_.chip.isMspm0()) {
            job_.channels.succeed(ch);
            if (sequence) {
                line(ch, "Programming Success!");
            }
        } else if (sequence && job_.controls[ChkBoxEnInfoEP].checked) {
            startWriteNonmain(ch);
        } else if (sequence) {
            line(ch, "Programming Success!");
            job_.channels.succeed(ch);
        } else {
            job_.channels.succeed(ch);
        }
    });
    channels.setRoute(
        OP_WRITE_CONFIG,
        [this](std::uint8_t s, int ch) {
            if (failed(ch, s)) {
                return;
            }
            line(ch, "NONMAIN Data programming Success!!");
            if (job_.channels[ch].sequence) {
                sequenceSuccess(ch);
            } else {
                job_.channels.succeed(ch);
            }
        },
        [this](std::uint8_t s, int ch) {
            // Blowing the fuse succeeds with status 101 only; 0 and 6 are reported.
            if (s == STATUS_FUSE_BLOWN) {
                line(ch, "Fuse has been Blown!");
                job_.channels.succeed(ch);
            } else {
                job_.channels.reportStatus(ch, s);
            }
        });
    both(OP_DSSM, [this](std::uint8_t s, int ch) {
        if (failed(ch, s)) {
            return;
        }
        line(ch, "Command Executed Successfully!");
        job_.channels.succeed(ch);
    });
    both(OP_READ_MAIN, [this](std::uint8_t s, int ch) {
        const auto payload = readPayload(ch, s, kBlockSize);
        if (!payload) {
            return;
        }
        Channel& c = job_.channels[ch];
        copyPayload(*payload, job_.image.main(),
                    job_.chip.mainStart + std::size_t{c.transferPosition} * 1024, kBlockSize);
        if (nextBlock(ch, 1)) {
            sendReadBlock(ch);
            return;
        }
        line(ch, "Read Chip Memory Success!");
        if (job_.chip.infoSegments > 0) {
            startReadInfo(ch);
        } else {
            job_.channels.succeed(ch);
        }
        job_.refresh.mainRead();
    });
    both(OP_READ_INFO, [this](std::uint8_t s, int ch) {
        const std::size_t count = job_.chip.infoSegments * std::size_t{128};
        const auto payload = readPayload(ch, s, count);
        if (!payload) {
            return;
        }
        copyPayload(*payload, job_.image.main(), job_.chip.infoStart, count);
        job_.channels.succeed(ch);
        line(ch, "Read Chip Info Data Success!");
        job_.refresh.infoRead();
    });
    both(OP_READ_NONMAIN, [this](std::uint8_t s, int ch) {
        const std::size_t n =
            std::min<std::size_t>(job_.chip.infoSegments * std::size_t{128}, image::kNonmainSize);
        const auto payload = readPayload(ch, s, n);
        if (!payload) {
            return;
        }
        std::copy_n(payload->begin(), n, job_.image.nonmain().begin());
        // The same reply carries the data flash.
        std::copy_n(payload->begin(), std::min<std::size_t>(payload->size(), kBlockSize),
                    job_.image.dataFlash().begin());
        job_.channels.succeed(ch);
        job_.refresh.nonmainRead();
    });
    both(OP_READ_BSL, [this](std::uint8_t s, int ch) {
        const chip::ChipDescriptor& c = job_.chip;
        const std::size_t n = c.bslEnd >= c.bslStart ? ((c.bslEnd - c.bslStart) / 16 + 1) * 16U : 0;
        const auto payload = readPayload(ch, s, std::min<std::size_t>(n, kBlockSize));
        if (!payload) {
            return;
        }
        copyPayload(*payload, job_.image.main(), c.bslStart, n);
        job_.channels.succeed(ch);
        line(ch, "Read Chip BSL Memory Success!");
        job_.refresh.bslRead();
    });
    both(OP_READ_ADDRESS, [this](std::uint8_t s, int ch) {
        if (!readPayload(ch, s, 0)) {
            return;
        }
        job_.channels.succeed(ch);
        job_.log.plain("> Read Address Memory Data below: ");
        const std::size_t length = job_.readAddress.length;
        const std::size_t lines = length < 16 ? 16 : length / 16;
        // The bytes come from the receive area, whatever the reply carried.
        const auto area =
            std::span<const std::uint8_t>(job_.channels[ch].packet).subspan(kHeaderSize);
        for (std::size_t d = 0; d < lines; ++d) {
            std::string text =
                strformat("0x%.8x : ", static_cast<unsigned>(job_.readAddress.address + 16 * d));
            for (std::size_t k = 0; k < 16; ++k) {
                const std::size_t at = 16 * d + k;
                text += strformat("%.2x ", at < area.size() ? area[at] : 0xFF);
                if (k % 4 == 3) {
                    text += ' ';
                }
            }
            job_.log.plain(text);
        }
    });
}

}  // namespace gf::ops
