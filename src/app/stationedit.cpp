// The byte edits of the information view (the NONMAIN view for MSPM0), and the job a command
// line hands the station at start with the discovery answer it waits for.
#include <algorithm>
#include <variant>

#include "app/station.h"
#include "base/integertext.h"
#include "base/strformat.h"
#include "image/hexview.h"

namespace gf {

namespace {

// Discovery is given this many Timer1 ticks (2 s) for every opened port to answer.
constexpr int kDiscoveryWaitTicks = 40;

}  // namespace

std::optional<std::uint8_t> Station::infoViewByte(int row, int column) const {
    const std::optional<image::Location> at = image::editTarget(chip_, row, column);
    if (!at) {
        return std::nullopt;
    }
    return image_.buffer(at->region)[at->index];
}

bool Station::storeInfoByte(int row, int column, std::uint8_t value) {
    const std::optional<image::Location> at = image::editTarget(chip_, row, column);
    if (!at) {
        return false;
    }
    image_.buffer(at->region)[at->index] = value;
    return true;
}

// The checks follow every edit, so the checksums, the repaired CRCs and the view agree with
// the bytes. An edit stays inside the information area, but a map may lay another area over
// it: every area the information area shares addresses with is checked again too.
void Station::infoEdited() {
    if (chip_.isMspm0()) {
        checkNonmain();
    } else {
        checkInfo();
    }
    if (const auto info = image::areaRange(image::Area::Info, chip_)) {
        for (const image::Area area : image::areasTouched(*info, chip_)) {
            if (area == image::Area::Main) {
                checkMain();
            } else if (area == image::Area::Bsl) {
                checkBsl();
            }
        }
    }
    publish(ChangeLog | ChangeLabels | ChangeImage | ChangeControls);
}

bool Station::editOneByte(int row, int column, std::string_view text) {
    if (!image_.fileLoaded) {
        return false;
    }
    const auto value = parseIntegerText(text);
    if (const auto* error = std::get_if<std::string>(&value)) {
        operator_.information(*error);
        return false;
    }
    if (!storeInfoByte(row, column, static_cast<std::uint8_t>(std::get<std::int64_t>(value)))) {
        return false;
    }
    infoEdited();
    return true;
}

bool Station::fillWithString(int row, int column, std::string_view text) {
    if (!image_.fileLoaded || !image::editTarget(chip_, row, column)) {
        return false;
    }
    text = text.substr(0, 16);
    std::size_t stored = 0;
    for (; stored < text.size(); ++stored) {
        if (!storeInfoByte(row, column, static_cast<std::uint8_t>(text[stored]))) {
            break;  // the area ends here; nothing past it is written
        }
        if (++column > 16) {
            column = 1;
            ++row;
        }
    }
    if (stored < text.size()) {
        model_.log.line(strformat(
            "Fill with string: %zu of the %zu characters lie past the end of the %s area and "
            "were not stored.",
            text.size() - stored, text.size(), chip_.isMspm0() ? "NONMAIN" : "information"));
    }
    infoEdited();
    return true;
}

void Station::fillByte(int row, int column, std::uint8_t value) {
    if (image_.fileLoaded) {
        storeInfoByte(row, column, value);
    }
    infoEdited();
}

bool Station::discoveryAnswered() const {
    for (int ch = 0; ch < ops::kChannels; ++ch) {
        const ops::Channel& c = channels_[ch];
        if (c.port != nullptr && c.port->isOpen() && !c.connected &&
            c.outcome == ops::Outcome::NotTried) {
            return false;
        }
    }
    return true;
}

void Station::setStartupProject(std::filesystem::path project) {
    startupProject_ = std::move(project);
}

// The deferred start has searched: the named project is loaded now, and downloaded once every
// opened port has answered (or the wait is over with the boxes that did).
void Station::loadStartupProject() {
    if (!startupProject_) {
        return;
    }
    const int result = loadProject(*startupProject_);
    if (result != 0) {
        model_.log.line(strformat("Project %s was not loaded: nothing is downloaded.",
                                  startupProject_->string().c_str()));
        publish(ChangeLog);
        endStartupJob(false);
        return;
    }
    startupWaitTicks_ = 0;
    startupDownloadPending_ = true;
}

void Station::startupDownloadTick() {
    if (!startupDownloadPending_) {
        return;
    }
    if (!discoveryAnswered() && ++startupWaitTicks_ < kDiscoveryWaitTicks) {
        return;
    }
    // Upgrades that discovery started end first: their boxes get the job once they are done,
    // and a box is never left with half its firmware.
    for (int ch = 0; ch < ops::kChannels; ++ch) {
        if (channels_[ch].busy) {
            return;
        }
    }
    startupDownloadPending_ = false;
    if (channels_.foundCount() == 0) {
        model_.log.line(
            "No programmer is ready (none identified itself, or none could be "
            "upgraded): the project is not downloaded.");
        publish(ChangeLog);
        endStartupJob(false);
        return;
    }
    download();
    if (std::none_of(downloadStarted_.begin(), downloadStarted_.end(), [](bool b) { return b; })) {
        endStartupJob(false);
    }
}

// A job that cannot run ends a batch run at once, so the calling program is not left waiting.
void Station::endStartupJob(bool success) {
    if (autoExit_ && !closeRequested_) {
        endBatch(success);
        publish(ChangeLog);
    }
}

}  // namespace gf
