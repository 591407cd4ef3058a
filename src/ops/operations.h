// The operations a channel runs: one starter per operation (set the operation, write the
// start line, start progress, send the request) and one reply handler per operation code,
// which finishes the channel or chains to the next step.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "ops/job.h"

namespace gf::ops {

class Operations {
  public:
    // Registers the reply handlers of every operation on the job's channels.
    explicit Operations(Job& job);

    void startDownload(int ch);
    void startBlankCheck(int ch);
    // With `sequence` the channel runs the automatic sequence from here.
    void startErase(int ch, bool sequence);
    void startProgramMain(int ch);
    void startVerify(int ch);
    void startWriteNonmain(int ch);
    void startWriteLock(int ch);
    // sub: link::EXEC_RSSD_MASS_ERASE or link::EXEC_FACTORY_RESET.
    void startDssm(int ch, std::uint16_t sub);
    void startReadMain(int ch);
    void startReadBsl(int ch);
    void startReadInfo(int ch);
    void startReadAddress(int ch);

  private:
    void begin(int ch, std::uint8_t op, const char* startLine, std::uint16_t timeout,
               std::uint16_t transferTarget);
    std::span<std::uint8_t> packet(int ch) { return job_.channels[ch].packet; }
    std::span<const std::uint8_t> routine(int ch) const;
    std::span<const std::uint8_t> vectors() const;
    std::uint16_t mainKib() const { return job_.chip.sizeKib; }
    void send(int ch) { job_.channels.send(ch); }
    void line(int ch, const char* text) { job_.channels.say(ch, text); }
    bool failed(int ch, std::uint8_t status);
    std::optional<std::span<const std::uint8_t>> readPayload(
        int ch, std::uint8_t status,
        std::size_t expected);  // reports and returns true unless 0 or 6
    // Moves the channel one 4 KiB block on and shows it on the gauge (`gaugeLead` is added to
    // the shown position); true while blocks remain.
    bool nextBlock(int ch, int gaugeLead);

    void startDriverDownload(int ch);
    void startMainDownload(int ch);
    void startAuxDownload(int ch);
    void startDataFlashDownload(int ch);
    void startProgramInfo(int ch);
    void startProgramBsl(int ch);
    void sendMainDownloadBlock(int ch);
    void sendProgramBlock(int ch);
    void sendReadBlock(int ch);
    void sendVerify(int ch);

    void downloadComplete(int ch);
    void sequenceSuccess(int ch);
    void afterMainProgrammed(int ch);
    bool verifyMatches(int ch) const;

    void registerHandlers();

    Job& job_;
};

}  // namespace gf::ops
