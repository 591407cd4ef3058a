/*
 * Runs every programmer operation on a channel from the static row table: start() looks up the
 * row, records the running Op per channel, writes the start line, starts progress, has the row's
 * builder fill the channel packet and sends it. The constructor routes each operation code to
 * onReply, which hands the status to the reply handler of the row that channel last started.
 * Handlers either step a block transfer with nextBlock and send the next request, chain into
 * another operation through the after… decisions, or end the channel with succeed, fail or
 * reportStatus. Read handlers copy checked payload bytes into the job's image and then call the
 * matching refresh.
 */
#include "ops/operations.h"

#include <algorithm>

#include "base/bytes.h"
#include "base/strformat.h"
#include "ops/messages.h"

namespace gf::ops {

namespace {
using namespace link;
// Status handed to reportStatus when the programmer answers the verify with success but its
// checksum differs from the image's.
constexpr std::uint8_t kVerifyMismatch = 52;

// Copies up to `count` payload bytes to dest[at...], as far as both reach.
void copyPayload(std::span<const std::uint8_t> payload, std::span<std::uint8_t> dest,
                 std::size_t at, std::size_t count) {
    // Stops at whichever runs out first: `count`, the payload or the room left in dest. For
    // example, count 4096 with a 100-byte payload copies 100 bytes, and `at` at or past dest's end
    // copies nothing.
    for (std::size_t i = 0; i < count && i < payload.size() && at + i < dest.size(); ++i) {
        dest[at + i] = payload[i];
    }
}
}  // namespace

// clang-format off
constexpr Operations::Row Operations::kRows[] = {
    // op                code                startLine                            timeout span               gauge builder                          reply handler
    {Op::LoadSetup,     OP_LOAD_SETUP,      "开始下载芯片数据......",               0,    Span::FiveHundred, 0,   &Operations::buildSetup,          &Operations::onSetup},
    {Op::LoadDriver,    OP_LOAD_DRIVER,     nullptr,                             500,  Span::Four,        3,   &Operations::buildDriver,         &Operations::onDriver},
    {Op::LoadMain,      OP_LOAD_MAIN,       nullptr,                             0,    Span::MainKib,     0,   &Operations::buildMainBlock,      &Operations::onMainBlock},
    {Op::LoadAux,       OP_LOAD_AUX,        "Download Info/BSL Data.......",     0,    Span::Four,        0,   &Operations::buildAux,            &Operations::onAux},
    {Op::LoadDataFlash, OP_LOAD_DATA_FLASH, "Download Data Flash.......",        500,  Span::Four,        0,   &Operations::buildDataFlashBlock, &Operations::onDataFlashBlock},
    {Op::BlankCheck,    OP_BLANK_CHECK,     "开始芯片查空......",                   1500, Span::MainKib,     0,   &Operations::buildBlankCheck,     &Operations::onBlankCheck},
    {Op::Erase,         OP_ERASE,           "执行芯片擦除......",                   1000, Span::MainKib,     0,   &Operations::buildErase,          &Operations::onErase},
    {Op::Dssm,          OP_DSSM,            nullptr,                             1000, Span::MainKib,     0,   &Operations::buildDssm,           &Operations::onDssm},
    {Op::ProgramMain,   OP_PROGRAM_MAIN,    "开始Main Flash编程......",            0,    Span::MainKib,     0,   &Operations::buildProgramBlock,   &Operations::onProgramBlock},
    {Op::ProgramInfo,   OP_PROGRAM_INFO,    "Programming Info Data......",       500,  Span::MainKib,     0,   &Operations::buildProgramInfo,    &Operations::onProgramInfo},
    {Op::ProgramBsl,    OP_PROGRAM_BSL,     "Programming BSL Memory......",      500,  Span::MainKib,     0,   &Operations::buildProgramBsl,     &Operations::onProgramBsl},
    {Op::VerifyMain,    OP_VERIFY_MAIN,     "开始Main Flash数据校验......",         500,  Span::MainKib,     0,   &Operations::buildVerify,         &Operations::onVerify},
    {Op::WriteNonmain,  OP_WRITE_CONFIG,    "写芯片NONMAIN数据......",              500,  Span::MainKib,     0,   &Operations::buildWriteNonmain,   &Operations::onWriteNonmain},
    {Op::WriteLock,     OP_WRITE_CONFIG,    "写芯片Lock Bits数据......",            500,  Span::MainKib,     0,   &Operations::buildWriteLock,      &Operations::onWriteLock},
    {Op::ReadMain,      OP_READ_MAIN,       "读取芯片Main Flash Data......",       0,    Span::MainKib,     0,   &Operations::buildReadBlock,      &Operations::onReadBlock},
    {Op::ReadInfo,      OP_READ_INFO,       "Read Chip Info Data......",         500,  Span::MainKib,     0,   &Operations::buildReadInfo,       &Operations::onReadInfo},
    {Op::ReadNonmain,   OP_READ_NONMAIN,    "Read Chip NONMAIN Data......",      500,  Span::MainKib,     0,   &Operations::buildReadInfo,       &Operations::onReadNonmain},
    {Op::ReadBsl,       OP_READ_BSL,        "读取芯片BSL数据......",                500,  Span::BslKib,      0,   &Operations::buildReadBsl,        &Operations::onReadBsl},
    {Op::ReadAddress,   OP_READ_ADDRESS,    nullptr,                             500,  Span::MainKib,     250, &Operations::buildReadAddress,    &Operations::onReadAddress},
};
// clang-format on

const Operations::Row& Operations::row(Op op) {
    // Every operation has its row, at the place of its Op, so the table can be indexed.
    static_assert(
        [] {
            // Runs at compile time, so a row out of Op order fails the build instead of
            // dispatching to the wrong builder or handler.
            for (std::size_t i = 0; i < std::size(kRows); ++i) {
                if (static_cast<std::size_t>(kRows[i].op) != i) {
                    return false;
                }
            }
            // The count check relies on ReadAddress staying the last Op; a new Op without a row
            // fails here.
            return std::size(kRows) == static_cast<std::size_t>(Op::ReadAddress) + 1;
        }(),
        "the operation table must hold one row per Op, in Op order");
    // No range check is needed at run time: the static_assert above ties every Op value to a row.
    return kRows[static_cast<std::size_t>(op)];
}

// Rows sharing a code (OP_WRITE_CONFIG for WriteNonmain and WriteLock) route it twice with the
// same lambda, so which handler runs is decided later by running_, not by the code.
Operations::Operations(Job& job) : job_(job) {
    for (const Row& r : kRows) {
        // The route passes (status, channel); the lambda swaps them into onReply's (channel,
        // status) order.
        job_.channels.setRoute(r.code, [this](std::uint8_t s, int ch) { onReply(ch, s); });
    }
}

// The same steps for every operation: its code, its start line, progress, the request.
void Operations::start(int ch, Op op, const char* startLine) {
    // `at` on running_ below throws for a channel outside kChannels before any channel state is
    // touched.
    const Row& r = row(op);
    // Recorded before anything is sent so the reply to this request is dispatched to this row's
    // handler.
    running_.at(static_cast<std::size_t>(ch)) = op;
    // Set before the builder runs because routine() picks the driver routine by this code.
    job_.channels[ch].currentOp = r.code;
    // A starter's line wins over the row's; with both null nothing is written, as for LoadDriver
    // and ReadAddress.
    if (const char* text = startLine != nullptr ? startLine : r.startLine; text != nullptr) {
        line(ch, text);
    }
    // For example BlankCheck starts timed progress of 1500 ticks towards the chip's size in KiB;
    // rows with timeout 0 have their gauge moved by nextBlock instead.
    job_.channels.progressStart(ch, r.timeout, spanTarget(r.span));
    // Only LoadDriver (3) and ReadAddress (250) start the gauge past its usual start.
    if (r.gaugeStart != 0) {
        job_.channels[ch].gauge.setPosition(r.gaugeStart);
    }
    (this->*r.build)(ch);
    send(ch);
}

// running_ starts zeroed, so a channel that never started anything dispatches as Op::LoadSetup, to
// onSetup.
void Operations::onReply(int ch, std::uint8_t status) {
    (this->*row(running_.at(static_cast<std::size_t>(ch))).reply)(ch, status);
}

void Operations::startErase(int ch, bool sequence) {
    // The flag is only ever set here, never cleared; a false argument leaves an earlier sequence
    // flag in place.
    if (sequence) {
        job_.channels[ch].sequence = true;
    }
    start(ch, Op::Erase);
}

void Operations::startDssm(int ch, std::uint16_t sub) {
    // Stored before start because buildDssm reads it while start runs.
    dssmSub_.at(static_cast<std::size_t>(ch)) = sub;
    // Every sub other than EXEC_FACTORY_RESET gets the mass-erase start line.
    start(ch, Op::Dssm,
          sub == EXEC_FACTORY_RESET ? "Handle Chip RSSD-Factory Reset......"
                                    : "Handle Chip RSSD Mass Erasing......");
}

void Operations::startReadInfo(int ch) {
    // Both rows build the same request with buildReadInfo but reply to different handlers:
    // onReadNonmain for MSPM0, onReadInfo otherwise.
    start(ch, job_.chip.isMspm0() ? Op::ReadNonmain : Op::ReadInfo);
}

std::uint16_t Operations::spanTarget(Span span) const {
    switch (span) {
        case Span::MainKib:
            return job_.chip.sizeKib;
        case Span::BslKib:
            // Whole KiB of the BSL range, rounded down: bslStart 0x1000 and bslEnd 0x17FF give
            // 0x7FF / 1024 = 1; an inverted range gives 0.
            return static_cast<std::uint16_t>(job_.chip.bslEnd >= job_.chip.bslStart
                                                  ? (job_.chip.bslEnd - job_.chip.bslStart) / 1024
                                                  : 0);
        case Span::Four:
            return 4;
        case Span::FiveHundred:
            return 500;
    }
    // Reached only for a Span value outside the listed enumerators.
    return 0;
}

std::span<const std::uint8_t> Operations::routine(int ch) const {
    // Chips that do not ask for a loaded driver get an empty routine in every request.
    if (!job_.chip.driverLoadRequest) {
        return {};
    }
    // Looked up by currentOp, which start() has already set for the operation being built.
    return job_.driver.routine(job_.channels[ch].currentOp);
}

// A chip of a host-numbered run is programmed and verified from its channel's own image,
// which carries its number; everything else works on the shared image.
const image::ImageBuffers& Operations::imageOf(int ch) const {
    const auto& own = job_.channelImages.at(static_cast<std::size_t>(ch));
    // Both conditions are needed: a channel with its own image outside the sequence works on the
    // shared image, as does a sequence channel without one.
    return own && job_.channels[ch].sequence ? own->image : job_.image;
}

const image::Checksums& Operations::sumsOf(int ch) const {
    const auto& own = job_.channelImages.at(static_cast<std::size_t>(ch));
    return own && job_.channels[ch].sequence ? own->sums : job_.sums;
}

link::RecordValues Operations::record(int ch) const {
    return recordValues(job_, sumsOf(ch));
}

std::span<const std::uint8_t> Operations::vectors(int ch) const {
    // Taken from the image chosen by imageOf, so a sequence channel sends the vectors of its own
    // numbered image.
    return imageOf(ch).main().subspan(0xFFE0, kVectorSize);
}

bool Operations::failed(int ch, std::uint8_t status) {
    // isSuccess accepts the two success statuses; any other status is reported with the chip
    // family's wording and the channel ends there.
    if (isSuccess(status)) {
        return false;
    }
    job_.channels.reportStatus(ch, status, job_.chip.isMspm0());
    return true;
}

// A read is only as good as its data: a reply that is not a data reply of at least the length
// asked for ends the read failed, so no host bytes are ever taken for the chip's.
std::optional<std::span<const std::uint8_t>> Operations::readPayload(int ch, std::uint8_t status,
                                                                     std::size_t expected) {
    // Fetched before the status checks so both failure paths and the length check share it.
    const auto reply = job_.channels[ch].reply();
    // Only STATUS_OK carries data; another success status still ends the read, as failed with an
    // explanatory line.
    if (status != STATUS_OK) {
        if (isSuccess(status)) {
            job_.channels.fail(ch, Outcome::Failed, status,
                               strformat("The programmer answered the read with status %u and "
                                         "no data: nothing was read.",
                                         unsigned{status}));
        } else {
            job_.channels.reportStatus(ch, status, job_.chip.isMspm0());
        }
        return std::nullopt;
    }
    const std::size_t length =
        reply.size() >= kHeaderSize ? getLe16(reply, kPayloadLengthOffset) : 0;
    // Both checks are needed: with expected 4096, a header claiming 4096 bytes on a reply holding
    // only 100 after the header still fails.
    if (length < expected || reply.size() < kHeaderSize + length) {
        job_.channels.fail(ch, Outcome::Failed, STATUS_UNDECODABLE,
                           strformat("The programmer sent %zu bytes where %zu were asked for: "
                                     "nothing was read.",
                                     length, expected));
        return std::nullopt;
    }
    // May be longer than `expected`; callers bound their copies themselves.
    return reply.subspan(kHeaderSize, length);
}

bool Operations::nextBlock(int ch, int gaugeLead) {
    Channel& c = job_.channels[ch];
    // Positions count KiB, 4 per block: for a 32 KiB chip they run 4, 8, … 32, and the call
    // reaching 32 returns false, so eight blocks are sent in all.
    c.transferPosition = static_cast<std::uint16_t>(c.transferPosition + 4);
    // The program and read handlers pass 1 so the gauge runs one step ahead of the transferred
    // position.
    c.gauge.setPosition(c.transferPosition + gaugeLead);
    return c.transferPosition < c.transferTarget;
}

// The checksum the programmer computed over the chip's main flash, in reply bytes 10..15.
bool Operations::verifyMatches(int ch) const {
    const auto reply = job_.channels[ch].reply();
    // Too short a reply to hold bytes 10..15 counts as a mismatch, not as an error.
    if (reply.size() < 16) {
        return false;
    }
    const std::uint16_t b10 = getLe16(reply, 10);
    const std::uint16_t b12 = getLe16(reply, 12);
    const std::uint16_t b14 = getLe16(reply, 14);
    const image::Checksums& s = sumsOf(ch);
    if (!job_.chip.isMspm0()) {
        // Other chips: 16-bit sum in bytes 10..11 and link check in 12..13.
        return b10 == s.mainAcc16 && b12 == s.mainLinkCheck;
    }
    // MSPM0 with the low three bits of the interface byte clear compares the sum and the link
    // check, this time read from bytes 14..15.
    if ((job_.options.interfaceByte & 0x07) == 0) {
        return b10 == s.mainAcc16 && b14 == s.mainLinkCheck;
    }
    // Otherwise bytes 10 and 12 form a 32-bit CRC, high half first: 0x1234 and 0x5678 give
    // 0x12345678.
    return (std::uint32_t{b10} << 16 | b12) == s.mainCrc32Ti;
}

// ---- request builders

void Operations::buildSetup(int ch) {
    buildLoadSetup(packet(ch), record(ch), blockValues(job_, ch), job_.random);
}

void Operations::buildDriver(int ch) {
    buildLoadDriver(packet(ch), target(job_), static_cast<std::uint16_t>(job_.driver.length()),
                    job_.driver.buffer());
}

void Operations::buildMainBlock(int ch) {
    // Downloads always send the shared image, even for a channel with its own numbered image.
    buildLoadMain(packet(ch), target(job_), job_.channels[ch].transferPosition, job_.image.main(),
                  job_.chip.mainStart);
}

void Operations::buildAux(int ch) {
    buildLoadAuxInfo(packet(ch), target(job_), job_.image.main(), job_.chip.infoStart);
}

void Operations::buildDataFlashBlock(int ch) {
    buildLoadAuxDataFlash(packet(ch), target(job_), job_.channels[ch].transferPosition,
                          job_.image.dataFlash());
}

void Operations::buildBlankCheck(int ch) {
    buildExec(packet(ch), EXEC_BLANK_CHECK, record(ch), vectors(ch), routine(ch), job_.random);
}

void Operations::buildErase(int ch) {
    buildExec(packet(ch), EXEC_ERASE, record(ch), vectors(ch), routine(ch), job_.random);
}

void Operations::buildDssm(int ch) {
    // The sub-command comes from dssmSub_, set by startDssm just before start.
    link::buildDssm(packet(ch), dssmSub_.at(static_cast<std::size_t>(ch)), record(ch), job_.random);
}

void Operations::buildProgramBlock(int ch) {
    // Programs from imageOf, so a sequence channel writes its own numbered image one block per
    // transferPosition.
    buildProgramMain(packet(ch), job_.channels[ch].transferPosition, record(ch), imageOf(ch).main(),
                     routine(ch), job_.random);
}

void Operations::buildProgramInfo(int ch) {
    buildWriteInfo(packet(ch), target(job_), imageOf(ch).main(), job_.chip.infoStart);
}

void Operations::buildProgramBsl(int ch) {
    link::buildProgramBsl(packet(ch), target(job_), imageOf(ch).main());
}

void Operations::buildVerify(int ch) {
    buildExec(packet(ch), EXEC_VERIFY_MAIN, record(ch), vectors(ch), routine(ch), job_.random);
}

void Operations::buildWriteNonmain(int ch) {
    // The NONMAIN form always carries the configuration-writing routine.
    link::buildWriteNonmain(packet(ch), record(ch), imageOf(ch).nonmain(),
                            job_.driver.routine(OP_WRITE_CONFIG), job_.random);
}

void Operations::buildWriteLock(int ch) {
    buildExec(packet(ch), EXEC_WRITE_LOCK, record(ch), vectors(ch), routine(ch), job_.random);
}

void Operations::buildReadBlock(int ch) {
    buildRead(packet(ch), CMD_READ_MAIN, job_.channels[ch].transferPosition, record(ch),
              vectors(ch), job_.random);
}

void Operations::buildReadInfo(int ch) {
    // The info read always passes an empty routine, whatever the chip asks for.
    buildExec(packet(ch), EXEC_READ_INFO, record(ch), vectors(ch), {}, job_.random);
}

void Operations::buildReadBsl(int ch) {
    // Position 0: the BSL is asked for in one request, with no block loop in onReadBsl.
    buildRead(packet(ch), CMD_READ_BSL, 0, record(ch), vectors(ch), job_.random);
}

void Operations::buildReadAddress(int ch) {
    link::buildReadAddress(packet(ch), record(ch), job_.readAddress.address,
                           job_.readAddress.length, job_.random);
}

// ---- chaining decisions

void Operations::afterMainDownloaded(int ch) {
    // After the main flash, non-MSPM0 chips always load the aux data; MSPM0 loads data flash only
    // when the project asks for it.
    if (!job_.chip.isMspm0()) {
        start(ch, Op::LoadAux);
    } else if (job_.project.dataFlashOption) {
        start(ch, Op::LoadDataFlash);
    } else {
        downloadComplete(ch);
    }
}

void Operations::downloadComplete(int ch) {
    Channel& c = job_.channels[ch];
    // Success is recorded before the reset is sent.
    job_.channels.succeed(ch);
    c.downloaded = true;
    line(ch, "Download Success!");
    buildReset(packet(ch));
    // Sent without waiting on progress for a reply.
    job_.channels.sendOnly(ch);
    // The restart hands the box its own production cycles.
    c.cycling = true;
}

bool Operations::sequenceWrites(image::Area area) const {
    using enum chip::ControlId;
    switch (area) {
        case image::Area::Main:
            // Main flash is written by every sequence, whatever the options.
            return true;
        case image::Area::Info:
            // Information memory on MSP430, the NONMAIN configuration on MSPM0.
            if (job_.chip.isMspm0()) {
                return job_.controls[ChkBoxEnInfoEP].checked;
            }
            // An MSP430 without information segments never writes info, whatever the box says.
            return job_.chip.infoSegments > 0 && job_.controls[ChkBoxEnPrtInfoEP].checked;
        case image::Area::Bsl:
            return job_.project.bslOption;
    }
    return false;
}

void Operations::afterMainProgrammed(int ch) {
    // MSPM0's Info area (NONMAIN) is skipped here because afterVerified writes it after the
    // verify; info and BSL writes follow main even outside the sequence, only the verify needs it.
    if (!job_.chip.isMspm0() && sequenceWrites(image::Area::Info)) {
        start(ch, Op::ProgramInfo);
    } else if (sequenceWrites(image::Area::Bsl)) {
        start(ch, Op::ProgramBsl);
    } else if (job_.channels[ch].sequence) {
        start(ch, Op::VerifyMain);
    } else {
        job_.channels.succeed(ch);
    }
}

void Operations::afterInfoProgrammed(int ch) {
    if (sequenceWrites(image::Area::Bsl)) {
        start(ch, Op::ProgramBsl);
    } else if (job_.channels[ch].sequence) {
        start(ch, Op::VerifyMain);
    } else {
        job_.channels.succeed(ch);
    }
}

void Operations::afterVerified(int ch) {
    // Read once because every branch below depends on it.
    const bool sequence = job_.channels[ch].sequence;
    // Non-MSPM0 chips end at the verify; their info and BSL were written before it.
    if (!job_.chip.isMspm0()) {
        job_.channels.succeed(ch);
        if (sequence) {
            line(ch, "Programming Success!");
        }
    } else if (sequence && sequenceWrites(image::Area::Info)) {
        // Only this path leads, through onWriteNonmain, to sequenceSuccess.
        start(ch, Op::WriteNonmain);
    } else if (sequence) {
        line(ch, "Programming Success!");
        job_.channels.succeed(ch);
    } else {
        job_.channels.succeed(ch);
    }
}

void Operations::sequenceSuccess(int ch) {
    line(ch, "Auto-Program Success!");
    // 36 dashes separate this unit's log lines from the next one's.
    job_.log.plain(std::string(36, '-'));
    job_.channels.succeed(ch);
}

// ---- reply handlers

void Operations::onSetup(int ch, std::uint8_t s) {
    if (!failed(ch, s)) {
        // MSPM0 chips load the driver between setup and main flash; others go straight to main.
        start(ch, job_.chip.isMspm0() ? Op::LoadDriver : Op::LoadMain);
    }
}

void Operations::onDriver(int ch, std::uint8_t s) {
    if (!failed(ch, s)) {
        start(ch, Op::LoadMain);
    }
}

void Operations::onMainBlock(int ch, std::uint8_t s) {
    if (failed(ch, s)) {
        return;
    }
    // The reply to one block triggers the next block's request until the chip's size is reached.
    if (nextBlock(ch, 0)) {
        buildMainBlock(ch);
        send(ch);
    } else {
        afterMainDownloaded(ch);
    }
}

void Operations::onAux(int ch, std::uint8_t s) {
    if (!failed(ch, s)) {
        downloadComplete(ch);
    }
}

void Operations::onDataFlashBlock(int ch, std::uint8_t s) {
    if (failed(ch, s)) {
        return;
    }
    // Ends straight at downloadComplete: there is no aux step after data flash.
    if (nextBlock(ch, 0)) {
        buildDataFlashBlock(ch);
        send(ch);
    } else {
        downloadComplete(ch);
    }
}

void Operations::onBlankCheck(int ch, std::uint8_t s) {
    if (isSuccess(s)) {
        line(ch, "Chip is Blank!");
        job_.channels.succeed(ch);
        return;
    }
    // Only the low seven bits of the status select the case below.
    const int refined = s & 0x7F;
    // This refined code ends the check as failed with its own message instead of the generic
    // report.
    if (refined == 21) {
        job_.channels.fail(ch, Outcome::Failed, s, "Chip is not blank!");
        return;
    }
    // These two refined codes get an extra line before the usual report.
    if (refined == 16 || refined == 19) {
        line(ch, "Chip ihas protected, Do chip Erasing...");
    }
    job_.channels.reportStatus(ch, s, job_.chip.isMspm0());
}

void Operations::onErase(int ch, std::uint8_t s) {
    if (failed(ch, s)) {
        return;
    }
    line(ch, "Chip has been erased!");
    // In the sequence the erase leads straight into main-flash programming.
    if (job_.channels[ch].sequence) {
        start(ch, Op::ProgramMain);
    } else {
        job_.channels.succeed(ch);
    }
}

void Operations::onDssm(int ch, std::uint8_t s) {
    if (failed(ch, s)) {
        return;
    }
    line(ch, "Command Executed Successfully!");
    job_.channels.succeed(ch);
}

void Operations::onProgramBlock(int ch, std::uint8_t s) {
    if (failed(ch, s)) {
        return;
    }
    // Lead 1 keeps the gauge one step ahead while programming.
    if (nextBlock(ch, 1)) {
        buildProgramBlock(ch);
        send(ch);
        return;
    }
    line(ch, "Main Flash Programming Success!");
    afterMainProgrammed(ch);
}

void Operations::onProgramInfo(int ch, std::uint8_t s) {
    if (failed(ch, s)) {
        return;
    }
    line(ch, "Info Data Programming Success!");
    afterInfoProgrammed(ch);
}

void Operations::onProgramBsl(int ch, std::uint8_t s) {
    if (failed(ch, s)) {
        return;
    }
    line(ch, "BSL Memory Programming Success!");
    if (job_.channels[ch].sequence) {
        // Passes its own start line, replacing the row's, for the verify inside the sequence.
        start(ch, Op::VerifyMain, "Do Main Flash Verification......");
    } else {
        job_.channels.succeed(ch);
    }
}

void Operations::onVerify(int ch, std::uint8_t s) {
    if (failed(ch, s)) {
        return;
    }
    // A success status is not enough: the checksum in the reply must also match the image's sums.
    if (!verifyMatches(ch)) {
        job_.channels.reportStatus(ch, kVerifyMismatch, job_.chip.isMspm0());
        return;
    }
    line(ch, "Main Flash Verification Success!");
    afterVerified(ch);
}

void Operations::onWriteNonmain(int ch, std::uint8_t s) {
    if (failed(ch, s)) {
        return;
    }
    line(ch, "NONMAIN Data programming Success!!");
    if (job_.channels[ch].sequence) {
        sequenceSuccess(ch);
    } else {
        job_.channels.succeed(ch);
    }
}

void Operations::onWriteLock(int ch, std::uint8_t s) {
    // Blowing the fuse succeeds with status 101 only; 0 and 6 are reported.
    if (s == STATUS_FUSE_BLOWN) {
        line(ch, "Fuse has been Blown!");
        job_.channels.succeed(ch);
    } else {
        job_.channels.reportStatus(ch, s, job_.chip.isMspm0());
    }
}

void Operations::onReadBlock(int ch, std::uint8_t s) {
    // At least kBlockSize bytes are required, so a short block ends the read before anything is
    // copied.
    const auto payload = readPayload(ch, s, kBlockSize);
    if (!payload) {
        return;
    }
    Channel& c = job_.channels[ch];
    const image::AreaPlace main = image::areaPlace(image::Area::Main, job_.chip);
    // The block lands at its KiB position: transferPosition 8 writes at main.index + 8192. The
    // copy happens before nextBlock moves the position on.
    copyPayload(*payload, job_.image.buffer(main.region),
                main.index + std::size_t{c.transferPosition} * 1024, kBlockSize);
    if (nextBlock(ch, 1)) {
        buildReadBlock(ch);
        send(ch);
        return;
    }
    line(ch, "Read Chip Memory Success!");
    // Chips with information segments chain into the info read instead of ending here.
    if (job_.chip.infoSegments > 0) {
        startReadInfo(ch);
    } else {
        job_.channels.succeed(ch);
    }
    // Runs after either branch, so the main view refreshes even while the info read has just
    // started.
    job_.refresh.mainRead();
}

void Operations::onReadInfo(int ch, std::uint8_t s) {
    // 128 bytes per segment: 4 segments ask for 512 bytes.
    const std::size_t count = job_.chip.infoSegments * std::size_t{128};
    const auto payload = readPayload(ch, s, count);
    if (!payload) {
        return;
    }
    const image::AreaPlace info = image::areaPlace(image::Area::Info, job_.chip);
    copyPayload(*payload, job_.image.buffer(info.region), info.index, count);
    job_.channels.succeed(ch);
    line(ch, "Read Chip Info Data Success!");
    job_.refresh.infoRead();
}

void Operations::onReadNonmain(int ch, std::uint8_t s) {
    const std::size_t n =
        std::min<std::size_t>(job_.chip.infoSegments * std::size_t{128}, image::kNonmainSize);
    const auto payload = readPayload(ch, s, n);
    if (!payload) {
        return;
    }
    // readPayload guarantees at least n bytes, so copy_n stays inside the payload.
    std::copy_n(payload->begin(), n, job_.image.nonmain().begin());
    // The same reply carries the data flash.
    std::copy_n(payload->begin(), std::min<std::size_t>(payload->size(), kBlockSize),
                job_.image.dataFlash().begin());
    // Ends without a success line in the log, unlike the other reads.
    job_.channels.succeed(ch);
    job_.refresh.nonmainRead();
}

void Operations::onReadBsl(int ch, std::uint8_t s) {
    const chip::ChipDescriptor& c = job_.chip;
    // Rounds the inclusive range up to whole 16-byte lines: 0x1000..0x17FF gives (0x7FF / 16 + 1)
    // × 16 = 2048.
    const std::size_t n = c.bslEnd >= c.bslStart ? ((c.bslEnd - c.bslStart) / 16 + 1) * 16U : 0;
    // Asks for at most kBlockSize, yet the copy below uses n; copyPayload stops at the payload's
    // end.
    const auto payload = readPayload(ch, s, std::min<std::size_t>(n, kBlockSize));
    if (!payload) {
        return;
    }
    const image::AreaPlace bsl = image::areaPlace(image::Area::Bsl, c);
    copyPayload(*payload, job_.image.buffer(bsl.region), bsl.index, n);
    job_.channels.succeed(ch);
    line(ch, "Read Chip BSL Memory Success!");
    job_.refresh.bslRead();
}

void Operations::onReadAddress(int ch, std::uint8_t s) {
    // Expected 0: any STATUS_OK reply whose stated length fits in it passes, even an empty one.
    if (!readPayload(ch, s, 0)) {
        return;
    }
    job_.channels.succeed(ch);
    job_.log.plain("> Read Address Memory Data below: ");
    const std::size_t length = job_.readAddress.length;
    // Whole 16-byte lines: length 64 prints 4 lines, 20 prints 1 (its last 4 bytes unshown), and
    // anything under 16 prints 16 lines.
    const std::size_t lines = length < 16 ? 16 : length / 16;
    // The bytes come from the receive area, whatever the reply carried.
    const auto area = std::span<const std::uint8_t>(job_.channels[ch].packet).subspan(kHeaderSize);
    for (std::size_t d = 0; d < lines; ++d) {
        // Each line starts with its address, 16 bytes on from the last: 0x00001000, then
        // 0x00001010.
        std::string text =
            strformat("0x%.8x : ", static_cast<unsigned>(job_.readAddress.address + 16 * d));
        for (std::size_t k = 0; k < 16; ++k) {
            const std::size_t at = 16 * d + k;
            // Bytes past the end of the packet print as ff.
            text += strformat("%.2x ", at < area.size() ? area[at] : 0xFF);
            // An extra space after every fourth byte groups the line into four columns.
            if (k % 4 == 3) {
                text += ' ';
            }
        }
        job_.log.plain(text);
    }
}

}  // namespace gf::ops
