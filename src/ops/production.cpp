#include "ops/production.h"

#include "base/bytes.h"
#include "base/strformat.h"
#include "link/framing.h"

namespace gf::ops {

namespace {

struct Stage {
    std::uint8_t code;
    const char* text;
    bool onlyAtStart;  // the text only with progress count 0
    bool progress;     // the gauge follows the count instead of sitting at 50
    int position;
    bool blue;
};

constexpr Stage kStages[] = {
    {16, "Initial Programming Interface ....", false, false, 5, true},
    {32, "Chip Blank Checking....", false, false, 50, false},
    {48, "Do Chip Erasing....", false, false, 50, false},
    {64, "Do Main Flash Programming....", true, true, 0, true},
    {80, "Do Data Flash Programming....", true, true, 0, false},
    {112, "Do Main Flash Verification....", false, false, 50, true},
    {122, "Do NONMAIN Data Verification....", false, false, 50, true},
    {128, "Do Data Flash Verification....", false, false, 50, false},
    {160, "Do Chip CFG/NONMAIN Data Programming....", false, false, 50, false},
};

constexpr std::uint8_t kFinalStage = 240;
constexpr std::uint8_t kCycleSuccess = 6;

}  // namespace

Production::Production(Channels& channels, LogSink& log, std::function<bool()> saveLog,
                       std::function<void(int)> unitEnded)
    : channels_(channels),
      log_(log),
      saveLog_(std::move(saveLog)),
      unitEnded_(std::move(unitEnded)) {}

void Production::statusReport(int ch, std::span<const std::uint8_t> report) {
    // Outside its own cycles a box's reports say nothing about the channel: a box whose
    // download failed, or that is running the station's operation, cannot turn it good.
    if (!link::statusReportValid(report) || !channels_[ch].cycling || channels_[ch].busy) {
        return;
    }
    const std::uint8_t stage = report[1];
    const std::uint8_t result = report[2];
    const std::uint16_t count = getLe16(report, 3);
    const std::uint16_t total = getLe16(report, 5);
    Gauge& gauge = channels_[ch].gauge;
    for (const Stage& s : kStages) {
        if (s.code != stage) {
            continue;
        }
        // Position, then maximum, then colour: the position is clamped to the maximum in
        // force when it is set.
        gauge.setPosition(s.progress ? count + 2 : s.position);
        gauge.setMaximum(s.progress ? total : 100);
        if (s.blue) {
            gauge.setColour(GaugeColour::Blue);
        }
        channels_[ch].outcome = Outcome::Running;
        if (!s.onlyAtStart || count == 0) {
            log_.channelLine(ch, s.text);
        }
        return;
    }
    if (stage != kFinalStage) {
        return;
    }
    Channel& c = channels_[ch];
    std::string text = "Progrmming Completed : ";
    if (result == kCycleSuccess) {
        ++c.okCount;
        ++channels_.totalOk;
        text += "Successed !";
        channels_.setOutcome(ch, Outcome::Succeeded, 0, text);
    } else {
        ++c.ngCount;
        ++channels_.totalNg;
        text += strformat("Failed : Error=0x%.2x!", result);
        channels_.setOutcome(ch, Outcome::Failed, result, text);
    }
    // The unit's record is kept before anything says the result: a station killed after
    // showing a result has recorded it.
    if (unitEnded_) {
        unitEnded_(ch);
    }
    log_.channelLine(ch, text);
    log_.channelLine(ch, strformat("OK=%u, NG=%u.", c.okCount, c.ngCount));
    recordResult();
    gauge.setPosition(gauge.maximum());
}

void Production::recordResult() {
    ++channels_.resultsSinceSave;
    log_.plain(strformat(">---------- Total OK Number is : %u, NG is %u ----------",
                         channels_.totalOk, channels_.totalNg));
    if (channels_.resultsSinceSave < kResultsPerLogSave) {
        return;
    }
    if (!saveLog_ || saveLog_()) {
        channels_.resultsSinceSave = 0;
    }
}

}  // namespace gf::ops
