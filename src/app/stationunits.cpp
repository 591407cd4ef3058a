// Serial numbers and the record of every unit: numbers are reserved before anything is
// sent, each chip's number and result are recorded the moment the result is known.
#include "app/station.h"
#include "base/strformat.h"
#include "ops/serials.h"

namespace gf {

namespace {

// Checks of a channel's own image log nothing: the run logs its numbers once.
struct QuietLog : LogSink {
    // Every line is discarded.
    void line(std::string_view) override {}
    void channelLine(int, std::string_view) override {}
    void plain(std::string_view) override {}
};

struct QuietOperator : Operator {
    void information(std::string_view) override {}
    // Every question gets yes, so a check run for a channel's own image never stops on a prompt.
    bool confirm(std::string_view) override { return true; }
    void warning(std::string_view) override {}
    void beep() override {}
};

std::string unitTime(const Clock& clock) {
    return clock.dateText() + " " + clock.timeText();
}

}  // namespace

bool Station::boxNumbersReady() {
    // Per-channel images are cleared on every call, so images from an earlier run never survive,
    // even when the mode is 0 and nothing is reserved.
    channelImages_ = {};
    if (serial_.mode == 0) {
        return true;
    }
    using enum chip::ControlId;
    const std::optional<std::uint32_t> limit =
        model_.controls[CheckBoxCtrl].checked
            ? std::optional(static_cast<std::uint32_t>(model_.controls[SpinEditNum].value))
            : std::nullopt;
    std::string note;
    std::string problem = serialPlaceProblem(true);
    if (problem.empty()) {
        // Boxes are reserved only when the serial address lies in an area a box writes.
        problem =
            numbering_.reserveForBoxes(serial_, chip_, channels_, limit, serialStartSet_, note);
    }
    if (!problem.empty()) {
        logAndShow(problem);
        publish(ChangeLog);
        return false;
    }
    // An operator-set start is used for one reservation only.
    serialStartSet_ = false;
    if (!note.empty()) {
        model_.log.line(note);
    }
    return true;
}

// A number nothing writes reaches no chip, though the records say it does. The boxes write
// theirs into main flash or information memory (NONMAIN), which their numbering mode makes
// them write; the station's sequence writes what its options say.
std::string Station::serialPlaceProblem(bool boxes) const {
    // The sum is done in 64 bits so that it does not wrap: address 0xFFFFFFFE with length 4 gives
    // 0x100000001, which fits no range.
    const std::uint64_t first = serial_.address;
    const std::uint64_t last = first + serial_.length - 1;
    // The first area that wholly holds the number decides the answer; an area without a range is
    // skipped.
    for (const image::Area area : {image::Area::Main, image::Area::Info, image::Area::Bsl}) {
        const auto range = image::areaRange(area, chip_);
        if (!range || first < range->first || last > range->last) {
            continue;
        }
        // A box writes any area except BSL; the sequence writes what operations_ reports for the
        // area.
        if (boxes ? area != image::Area::Bsl : operations_.sequenceWrites(area)) {
            return {};
        }
        const char* what = area == image::Area::Bsl ? "BSL memory"
                           : chip_.isMspm0()        ? "NONMAIN"
                                                    : "information memory";
        return strformat(
            "Serial number address 0x%.8x lies in %s, which %s does not write "
            "with these options; nothing was sent.",
            serial_.address, what, boxes ? "a box's own cycle" : "the automatic sequence");
    }
    // Reached when no area holds every byte of the number.
    return strformat(
        "Serial number address 0x%.8x: its %d bytes do not lie in one area of %s "
        "that %s writes; nothing was sent.",
        serial_.address, int{serial_.length}, chip_.name.c_str(),
        boxes ? "a box's own cycle" : "the automatic sequence");
}

bool Station::runNumbersReady() {
    channelImages_ = {};
    using enum chip::ControlId;
    // Numbers are written only when both the PCSN box and the serial box are checked.
    if (!model_.controls[ChkBoxPCSN].checked || !model_.controls[CheckBoxSN].checked) {
        return true;
    }
    std::string problem = serialPlaceProblem(false);
    if (problem.empty() && serial_.increment == 0) {
        problem =
            "Serial numbers: an increment of 0 gives every chip the same number; nothing "
            "was sent.";
    }
    // Numbers go only to usable channels that are not busy, in channel order.
    std::vector<int> chips;
    for (int ch = 0; ch < channels_.channelCount; ++ch) {
        if (channels_[ch].usable() && !channels_[ch].busy) {
            chips.push_back(ch);
        }
    }
    std::string error;
    std::string note;
    std::optional<std::uint32_t> first;
    if (problem.empty() && !chips.empty()) {
        first = numbering_.reserveForRun(serial_, chip_, static_cast<std::uint32_t>(chips.size()),
                                         serialStartSet_, error, note);
        if (!first) {
            problem = "Serial numbers could not be reserved: " + error + " Nothing was sent.";
        }
    }
    if (!problem.empty()) {
        logAndShow(problem);
        publish(ChangeLog);
        return false;
    }
    // With no chip to number, the start and the operator's setting stay untouched.
    if (chips.empty()) {
        return true;
    }
    serialStartSet_ = false;
    if (!note.empty()) {
        model_.log.line(note);
    }
    const bool reverse = model_.controls[ChkBoxOrder].checked;
    QuietLog quiet;
    QuietOperator nobody;
    std::uint32_t number = *first;
    for (const int ch : chips) {
        // Each channel gets its own copy of the image and checksums, so its number never touches
        // the shared image.
        auto own = std::make_unique<ops::ChannelImage>(ops::ChannelImage{image_, sums_});
        for (const auto& [at, byte] :
             ops::serialBytes(number, serial_.high, serial_.address, serial_.length, reverse)) {
            own->image.store(at, byte, chip_);
        }
        // The checksums the box is sent are those of the image it programs.
        for (const image::Area area :
             image::areasTouched({serial_.address, serial_.address + serial_.length - 1U}, chip_)) {
            if (area == image::Area::Main) {
                image::mainCheck(own->image, chip_, own->sums, quiet);
            } else if (area == image::Area::Info && chip_.isMspm0()) {
                image::nonmainCheck(own->image, chip_, own->sums, quiet, nobody, true);
            } else if (area == image::Area::Info) {
                image::infoCheck(own->image, chip_, own->sums, quiet);
            }
        }
        channelImages_.at(static_cast<std::size_t>(ch)) = std::move(own);
        numbering_.setRunNumber(ch, number);
        channels_.log().channelLine(ch, strformat("Serial number 0x%.8x / %u.", number, number));
        // Numbers step by the increment, wrapping modulo 2^32: a first number of 0x100 with an
        // increment of 2 over three chips gives 0x100, 0x102 and 0x104, and next becomes 0x106.
        number += serial_.increment;
    }
    const std::uint32_t next = number;
    serial_.start = next;
    model_.controls[SNEdit].text = strformat("0x%.8x", next);
    model_.controls[SNEditH].text = strformat("0x%.8x", serial_.high);
    model_.log.plain(" ");
    // Both lines print at least four hex digits, so larger numbers show in full.
    model_.log.plain(strformat("> 当前已烧写的芯片的序列号为：0x%.4x / %u. ", *first, *first));
    model_.log.plain(" ");
    model_.log.plain(strformat("> 下一个要烧写芯片的序列号为：0x%.4x / %u. ", next, next));
    model_.log.plain(" ");
    publish(ChangeLog | ChangeControls);
    return true;
}

std::optional<std::uint32_t> Station::numberOfBoxUnit(int channel) {
    // Only a box this station downloaded numbers from the block it reserved.
    if (!channels_[channel].downloaded) {
        return std::nullopt;
    }
    std::string note;
    // Any note from the numbering is logged on that channel.
    const auto number = numbering_.boxUnit(channel, note);
    if (!note.empty()) {
        channels_.log().channelLine(channel, note);
    }
    return number;
}

void Station::operationEnded(int channel, std::uint8_t operation) {
    const ops::Channel& c = channels_[channel];
    const bool sequenceStep = operation == ops::OP_ERASE || operation == ops::OP_PROGRAM_MAIN ||
                              operation == ops::OP_PROGRAM_INFO ||
                              operation == ops::OP_PROGRAM_BSL ||
                              operation == ops::OP_VERIFY_MAIN || operation == ops::OP_WRITE_CONFIG;
    // A sequence step records the channel's reserved run number, then clears it so the same number
    // cannot be recorded again.
    if (c.sequence && sequenceStep) {
        recordUnit(channel, ops::RecordSource::Auto, numbering_.runNumber(channel));
        numbering_.setRunNumber(channel, std::nullopt);
    } else if (!c.sequence &&
               (operation == ops::OP_PROGRAM_MAIN || operation == ops::OP_PROGRAM_INFO ||
                operation == ops::OP_PROGRAM_BSL)) {
        // Outside a sequence, program steps and main verify record without a number; other
        // operations record nothing.
        recordUnit(channel, ops::RecordSource::Program, std::nullopt);
    } else if (!c.sequence && operation == ops::OP_VERIFY_MAIN) {
        recordUnit(channel, ops::RecordSource::Verify, std::nullopt);
    }
}

void Station::recordUnit(int channel, ops::RecordSource source,
                         std::optional<std::uint32_t> serial) {
    ops::Channel& c = channels_[channel];
    ops::UnitRecord r;
    r.time = unitTime(clock_);
    r.station = setup_.stationName;
    r.job = jobName_;
    r.jobChecksum = jobChecksum_;
    r.chip = chip_.name;
    r.imageCrc32 = image_.fileCrc32;
    // Channels are shown counting from 1.
    r.channel = channel + 1;
    r.port = commName(channel);
    r.box = c.identity;
    r.serial = serial;
    // The high word is kept only for numbers longer than 4 bytes.
    if (serial && serial_.length > 4) {
        r.serialHigh = serial_.high;
    }
    r.ok = c.outcome == ops::Outcome::Succeeded;
    r.status = c.status;
    r.message = c.message;
    r.lot = lot_;
    r.operatorName = operatorName_;
    r.source = source;
    // A unit without its record cannot be traced: its channel fails, whatever the chip.
    if (const std::string error = records_.add(r); !error.empty()) {
        const std::string text = "The unit's record was not kept: " + error;
        channels_.log().channelLine(channel, text);
        ++channels_[channel].notRecorded;
        // c refers to the same channel, so the count below sees this Failed outcome.
        channels_.setOutcome(channel, ops::Outcome::Failed, ops::kStatusNotRecorded, text);
    }
    // Counted here, after the record, so the counts on screen and the records agree, and a
    // unit that lost its record counts as the NG its channel now shows.
    ++(c.outcome == ops::Outcome::Succeeded ? c.unitsOk : c.unitsNg);
    c.unitEnded = true;
}

}  // namespace gf
