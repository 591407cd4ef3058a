// The operations a channel runs, as one table: a row per operation with its code, start
// line, time-out, what its gauge counts, the builder of its request and the handler of its
// reply. Starting an operation is the same steps for every row; what follows a reply is a
// small named decision per chain.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "ops/job.h"

namespace gf::ops {

class Operations {
  public:
    // Registers the reply handler of every operation code on the job's channels.
    explicit Operations(Job& job);

    // The operations the station's commands start. Each sets the channel's operation, writes
    // the start line, starts progress and sends the first request.
    void startDownload(int ch) { start(ch, Op::LoadSetup); }
    void startBlankCheck(int ch) { start(ch, Op::BlankCheck); }
    // With `sequence` the channel runs the automatic sequence from here.
    void startErase(int ch, bool sequence);
    void startProgramMain(int ch) { start(ch, Op::ProgramMain); }
    void startVerify(int ch) { start(ch, Op::VerifyMain); }
    void startWriteNonmain(int ch) { start(ch, Op::WriteNonmain); }
    void startWriteLock(int ch) { start(ch, Op::WriteLock); }
    // sub: link::EXEC_RSSD_MASS_ERASE or link::EXEC_FACTORY_RESET.
    void startDssm(int ch, std::uint16_t sub);
    void startReadMain(int ch) { start(ch, Op::ReadMain); }
    void startReadBsl(int ch) { start(ch, Op::ReadBsl); }
    void startReadInfo(int ch);
    void startReadAddress(int ch) { start(ch, Op::ReadAddress); }

    // Whether the automatic sequence writes an area of the chip with the options as they
    // are: main flash always, the others when their option says so.
    bool sequenceWrites(image::Area area) const;

  private:
    // The rows of the table. Two rows may share an operation code (the configuration write
    // is NONMAIN on MSPM0 chips and lock bits on the others): a reply goes to the row that
    // was started, not to a row guessed from the code.
    enum class Op : std::uint8_t {
        LoadSetup,
        LoadDriver,
        LoadMain,
        LoadAux,
        LoadDataFlash,
        BlankCheck,
        Erase,
        Dssm,
        ProgramMain,
        ProgramInfo,
        ProgramBsl,
        VerifyMain,
        WriteNonmain,
        WriteLock,
        ReadMain,
        ReadInfo,
        ReadNonmain,
        ReadBsl,
        ReadAddress,
    };
    // What the gauge of an operation counts to.
    enum class Span : std::uint8_t { MainKib, BslKib, Four, FiveHundred };

    struct Row {
        Op op;
        std::uint8_t code;      // the channel's current operation while it runs
        const char* startLine;  // nullptr: none, or chosen by the starter
        std::uint16_t timeout;  // ticks of timed progress; 0: the gauge counts transfer blocks
        Span span;
        int gaugeStart;  // where the gauge starts; 0 for the usual sliver
        void (Operations::*build)(int ch);
        void (Operations::*reply)(int ch, std::uint8_t status);
    };
    static const Row kRows[];
    static const Row& row(Op op);

    void start(int ch, Op op, const char* startLine = nullptr);
    void send(int ch) { job_.channels.send(ch); }
    void onReply(int ch, std::uint8_t status);

    std::span<std::uint8_t> packet(int ch) { return job_.channels[ch].packet; }
    std::span<const std::uint8_t> routine(int ch) const;
    std::span<const std::uint8_t> vectors(int ch) const;
    const image::ImageBuffers& imageOf(int ch) const;
    const image::Checksums& sumsOf(int ch) const;
    link::RecordValues record(int ch) const;
    std::uint16_t spanTarget(Span span) const;
    void line(int ch, const char* text) { job_.channels.say(ch, text); }
    // Reports and returns true unless the status is 0 or 6.
    bool failed(int ch, std::uint8_t status);
    // Moves the channel one 4 KiB block on and shows it on the gauge (`gaugeLead` is added to
    // the shown position); true while blocks remain.
    bool nextBlock(int ch, int gaugeLead);
    std::optional<std::span<const std::uint8_t>> readPayload(int ch, std::uint8_t status,
                                                             std::size_t expected);
    bool verifyMatches(int ch) const;

    // Request builders: the request for the channel's current position.
    void buildSetup(int ch);
    void buildDriver(int ch);
    void buildMainBlock(int ch);
    void buildAux(int ch);
    void buildDataFlashBlock(int ch);
    void buildBlankCheck(int ch);
    void buildErase(int ch);
    void buildDssm(int ch);
    void buildProgramBlock(int ch);
    void buildProgramInfo(int ch);
    void buildProgramBsl(int ch);
    void buildVerify(int ch);
    void buildWriteNonmain(int ch);
    void buildWriteLock(int ch);
    void buildReadBlock(int ch);
    void buildReadInfo(int ch);
    void buildReadBsl(int ch);
    void buildReadAddress(int ch);

    // Reply handlers.
    void onSetup(int ch, std::uint8_t s);
    void onDriver(int ch, std::uint8_t s);
    void onMainBlock(int ch, std::uint8_t s);
    void onAux(int ch, std::uint8_t s);
    void onDataFlashBlock(int ch, std::uint8_t s);
    void onBlankCheck(int ch, std::uint8_t s);
    void onErase(int ch, std::uint8_t s);
    void onDssm(int ch, std::uint8_t s);
    void onProgramBlock(int ch, std::uint8_t s);
    void onProgramInfo(int ch, std::uint8_t s);
    void onProgramBsl(int ch, std::uint8_t s);
    void onVerify(int ch, std::uint8_t s);
    void onWriteNonmain(int ch, std::uint8_t s);
    void onWriteLock(int ch, std::uint8_t s);
    void onReadBlock(int ch, std::uint8_t s);
    void onReadInfo(int ch, std::uint8_t s);
    void onReadNonmain(int ch, std::uint8_t s);
    void onReadBsl(int ch, std::uint8_t s);
    void onReadAddress(int ch, std::uint8_t s);

    // The chaining decisions.
    void afterMainDownloaded(int ch);
    void downloadComplete(int ch);
    void afterMainProgrammed(int ch);
    void afterInfoProgrammed(int ch);
    void afterVerified(int ch);
    void sequenceSuccess(int ch);

    Job& job_;
    std::array<Op, kChannels> running_{};
    std::array<std::uint16_t, kChannels> dssmSub_{};
};

}  // namespace gf::ops
