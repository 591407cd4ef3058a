/*
 * Ties the window model, the channels' ports and the job objects together, and turns port events,
 * timer ticks and control changes into model updates. Each port reports through a ChannelEvents
 * object to received, lineError and hungUp. Frames from an unconnected channel go to identify,
 * those from a connected one to the channel dispatcher. startUp sets deferredStart_, so the next
 * timer2Tick loads settings, searches for devices and loads the start-up project, once. Changes
 * end in publish, which tells the observer which parts to re-read.
 */
#include "app/station.h"

#include "base/fileio.h"
#include "base/strformat.h"
#include "chip/rules.h"
#include "link/framing.h"
#include "link/requests.h"
#include "ops/serials.h"

namespace gf {

namespace {
constexpr const char* kNotFound = "未找到设备！";
constexpr const char* kConnectPrompt = "请连接设备......";
constexpr const char* kNoPorts = "无可用的串口";
}  // namespace

// Routes the events of one channel's port to the station.
class Station::ChannelEvents : public link::PortListener {
  public:
    // Each channel has one of these, bound to its fixed channel number.
    ChannelEvents(Station& station, int channel) : station_(station), channel_(channel) {}
    void portReceived(std::span<const std::uint8_t> block) override {
        station_.received(channel_, block);
    }
    void portLineError(std::uint32_t flags) override { station_.lineError(channel_, flags); }
    void portHungUp() override { station_.hungUp(channel_); }

  private:
    Station& station_;
    int channel_;
};

Station::Station(link::PortFactory& ports, link::PortEnumerator& systemPorts, Clock& clock,
                 Operator& op, RandomSource& random, StationSetup setup)
    : systemPorts_(systemPorts),
      clock_(clock),
      operator_(op),
      setup_(std::move(setup)),
      model_(clock),
      channels_(model_.log, op),
      random_(random),
      records_(setup_.records != nullptr ? *setup_.records : ownRecords_),
      numbering_(records_),
      job_{channels_, image_,  chip_,        sums_,   options_,   model_.controls, project_,
           serial_,   driver_, readAddress_, random_, model_.log, *this,           channelImages_},
      operations_(job_),
      production_(
          channels_, model_.log, [this] { return saveProductionLog(); },
          [this](int ch) { recordUnit(ch, ops::RecordSource::BoxCycle, numberOfBoxUnit(ch)); }),
      upgrade_(job_) {
    // Lines the log drops go to the spill file, not simply away.
    model_.log.setSpill([this](std::string_view line) { spillLogLine(line); });
    // Status reports from boxes running cycles go to production monitoring, and ended operations
    // go to operationEnded.
    channels_.setStatusReportHandler([this](int ch, std::span<const std::uint8_t> report) {
        production_.statusReport(ch, report);
    });
    channels_.setEndedHandler(
        [this](int ch, std::uint8_t operation) { operationEnded(ch, operation); });
    // A port is made for each of the kChannels channels, whether listed or not. Each port reports
    // to its own ChannelEvents, which events_ keeps alive.
    for (int ch = 0; ch < ops::kChannels; ++ch) {
        const auto i = static_cast<std::size_t>(ch);
        events_[i] = std::make_unique<ChannelEvents>(*this, ch);
        ports_[i] = ports.create(ch, *events_[i]);
        channels_[ch].port = ports_[i].get();
    }
    layOutGauges();
}

Station::~Station() {
    for (auto& port : ports_) {
        port->close();
    }
}

const std::string& Station::commName(int channel) const {
    return commNames_.at(static_cast<std::size_t>(channel));
}

void Station::startUp() {
    // Only one channel counts until a port list says otherwise.
    channels_.channelCount = 1;
    clearDownloadResult();
    // The window's start-up texts replace a few of the captions the controls are created with.
    using enum chip::ControlId;
    model_.controls[CheckBoxShutPW].caption = "编程完成后关闭电源输出";
    model_.controls[ChkBoxOrder].caption = "大端模式(Big Endian)";
    model_.controls[CheckBoxCtrl].caption = "限制烧写总数";
    model_.controls[ChkBoxBSLWO].caption = "只烧写BSL";
    model_.controls[SpinEditIn].caption = "芯片放入稳定时间(ms)： ";
    model_.controls[SpinEditOut].caption = "芯片拿开稳定时间(ms)： ";
    model_.log.line("Hello DravixGenX-MSP User!------");
    // Leftover temporary files with that prefix in the program folder are deleted, and each one is
    // named in the log.
    for (const std::string& name : removeLeftTemporaries(setup_.programFolder, "RedOVO_")) {
        model_.log.line("Removed " + name + ", a production log a stopped run left unfinished.");
    }
    buildPortList();
    layOutGauges();
    loadUpgradeFile();
    // The log settings, the device search and the start-up project wait for the next timer2Tick,
    // which runs them once.
    deferredStart_ = true;
    publish(ChangeLog | ChangePorts | ChangeLayout | ChangeGauges | ChangeControls);
}

void Station::timer1Tick() {
    // The watchdog is ticked first, then the start-up download and the batch check, then the
    // gauges are published.
    channels_.watchdogTick();
    startupDownloadTick();
    batchCompletionCheck();
    publish(ChangeGauges);
}

void Station::timer2Tick() {
    if (!deferredStart_) {
        return;
    }
    deferredStart_ = false;
    loadLogSettings();
    findDevices();
    loadStartupProject();
}

bool Station::buildPortList() {
    link::PortList list;
    // Ports given in the setup replace both the configuration file and the system's ports. Any
    // beyond kChannels are cut off.
    if (setup_.ports.empty()) {
        list = link::buildPortList(setup_.configFolder, systemPorts_);
    } else {
        list.source = link::PortList::Source::Config;
        list.ports.assign(setup_.ports.begin(),
                          setup_.ports.begin() +
                              std::min<std::ptrdiff_t>(std::ssize(setup_.ports), ops::kChannels));
        list.channelCount = static_cast<int>(list.ports.size());
    }
    model_.portBox.items = list.ports;
    // portBox.items already holds the partial list at this point, and channelCount keeps its
    // earlier value.
    if (!list.error.empty()) {
        // The list stops where the file went wrong; the search does not go on with half a
        // list, and the operator learns which file and value to mend.
        logAndShow(list.error);
        return false;
    }
    channels_.channelCount = list.channelCount;
    // The last port listed is shown. An empty system list shows the no-ports text; an empty
    // configured list leaves the text as it was.
    if (!list.ports.empty()) {
        model_.portBox.text = list.ports.back();
    } else if (list.source == link::PortList::Source::System) {
        model_.portBox.text = kNoPorts;
    }
    return true;
}

void Station::layOutGauges() {
    model_.layout = gaugeLayout(channels_.channelCount);
    for (int ch = 0; ch < ops::kChannels; ++ch) {
        channels_[ch].gauge.setShown(ch < model_.layout.barsShown);
    }
}

void Station::findDevices() {
    // Every channel is reset and its port closed before the list is rebuilt. A search therefore
    // starts from nothing even when the new list is shorter.
    channels_.clearOutcomes();
    model_.portBox.items.clear();
    for (int ch = 0; ch < ops::kChannels; ++ch) {
        ops::Channel& c = channels_[ch];
        c.connected = false;
        c.busy = false;
        receivers_[static_cast<std::size_t>(ch)].clear();
        c.gauge.setEnabled(false);
        c.gauge.setPosition(0);
        c.gauge.setColour(ops::GaugeColour::Blue);
        ports_[static_cast<std::size_t>(ch)]->close();
        commNames_[static_cast<std::size_t>(ch)].clear();
    }
    const bool built = buildPortList();
    layOutGauges();
    publish(ChangeLog | ChangePorts | ChangeLayout | ChangeGauges);
    if (!built || model_.portBox.items.empty()) {
        return;
    }

    // Channels are opened in list order, channel i for entry i. A port that cannot be opened
    // keeps its channel number and its reason; the ports after it are still opened and asked,
    // so that one absent adapter does not idle the rest of the line.
    const int listed = std::min<int>(static_cast<int>(model_.portBox.items.size()), ops::kChannels);
    std::string openErrors;
    int opened = 0;
    for (int ch = 0; ch < listed; ++ch) {
        const auto i = static_cast<std::size_t>(ch);
        model_.log.line(strformat("查找设备%d............", ch + 1));
        channels_[ch].connected = false;
        channels_[ch].watchdog = ops::kWatchdogDefault;
        commNames_[i] = model_.portBox.items[i];
        try {
            ports_[i]->open(commNames_[i]);
        } catch (const link::ECommsError& e) {
            // The channel's outcome carries both texts. openErrors gathers only the main texts,
            // one per line, for a single dialog after the loop.
            std::string reason = e.what();
            if (!e.reason().empty()) {
                model_.log.line(e.reason());
                reason += " " + e.reason();
            }
            channels_.setOutcome(ch, ops::Outcome::NotOpened, ops::kStatusNotOpened, reason);
            openErrors += openErrors.empty() ? e.what() : "\n" + std::string(e.what());
            continue;
        }
        ++opened;
        // A port opened at another speed is still used; the slow speed is only logged.
        if (const std::uint32_t speed = ports_[i]->lineSpeed(); speed != link::Port::kLineSpeed) {
            model_.log.line(strformat("%s runs at %u bit/s instead of %u: the adapter is too slow",
                                      commNames_[i].c_str(), speed, link::Port::kLineSpeed));
        }
    }
    publish(ChangeLog | ChangePorts);  // each channel's port is known now
    if (!openErrors.empty()) {
        operator_.information(openErrors);
    }
    // With no port open there is nothing to ask, so the pauses are skipped as well.
    if (opened == 0) {
        return;
    }
    // The station waits 50 ms, then 10 ms before each channel's request. A channel whose port
    // failed to open still takes its 10 ms but gets no request.
    clock_.pause(50);
    for (int ch = 0; ch < listed; ++ch) {
        clock_.pause(10);
        link::Port& port = *ports_[static_cast<std::size_t>(ch)];
        if (port.isOpen()) {
            port.writeBlock(link::kIdentificationRequest);
        }
    }
}

void Station::resetMonitoring() {
    // Only the counted channels that are usable and idle are sent a reset and set to follow
    // cycles. followCycles below sends nothing and covers all kChannels.
    for (int ch = 0; ch < channels_.channelCount; ++ch) {
        if (channels_[ch].usable() && !channels_[ch].busy) {
            link::buildReset(channels_[ch].packet);
            channels_.sendOnly(ch);
            channels_[ch].cycling = true;
        }
    }
}

void Station::followCycles() {
    for (int ch = 0; ch < ops::kChannels; ++ch) {
        if (channels_[ch].usable() && !channels_[ch].busy) {
            channels_[ch].cycling = true;
        }
    }
}

void Station::disconnectPorts() {
    for (auto& port : ports_) {
        port->close();
    }
}

void Station::received(int channel, std::span<const std::uint8_t> block) {
    link::Receiver& receiver = receivers_[static_cast<std::size_t>(channel)];
    // The receiver calls back once for each whole frame in the block.
    receiver.receive(block, [this, channel, &receiver](std::span<const std::uint8_t> frame) {
        ops::Channel& c = channels_[channel];
        const std::uint32_t sentBefore = c.requestsSent;
        if (c.connected) {
            channels_.dispatch(channel, frame);
        } else {
            identify(channel, frame);
        }
        // Whatever followed in this block arrived before the request just sent, so it cannot
        // be that request's answer.
        if (c.requestsSent != sentBefore) {
            receiver.clear();
        }
    });
    publish(ChangeGauges | ChangeInfoPanel);
}

void Station::identify(int channel, std::span<const std::uint8_t> frame) {
    ops::Channel& c = channels_[channel];
    // A frame that does not decode for this channel is ignored, and the channel waits on.
    if (!channels_.decode(channel, frame)) {
        return;  // not an answer to the identification request
    }
    const auto reply = c.reply();
    std::string text;
    // The expected model is checked first; only a match connects the channel.
    if (link::identificationCheck(reply, link::kExpectedModel, text) == link::IDENT_OK) {
        c.currentOp = ops::OP_IDLE;
        c.watchdog = ops::kWatchdogDefault;
        c.connected = true;
        c.found = true;
        c.cycling = true;  // a box may already be running cycles from an earlier download
        c.identity = text;
        model_.infoPanel = text;
        channels_.say(channel, strformat("Found Device : %s!", text.c_str()));
        return;
    }
    if (link::identificationCheck(reply, link::kGenericModel, text) == link::IDENT_OK) {
        // A box with the generic model goes to the upgrade. If the upgrade cannot start, the
        // channel fails with kStatusNoAnswer and stays unconnected.
        if (!startGenericUpgrade(channel)) {
            channels_.setOutcome(channel, ops::Outcome::Failed, ops::kStatusNoAnswer,
                                 strformat("%s needs new firmware and no valid upgrade file "
                                           "is loaded.",
                                           text.c_str()));
        }
        return;
    }
    // The check runs again only for its result code, which becomes the status of the failed
    // outcome.
    const std::uint8_t check = link::identificationCheck(reply, link::kExpectedModel, text);
    c.connected = false;
    model_.infoPanel = kNotFound;
    channels_.say(channel, kNotFound);
    channels_.setOutcome(channel, ops::Outcome::Failed, check, kNotFound);
}

bool Station::startGenericUpgrade(int channel) {
    // A box with the generic model name needs new firmware first; without a valid upgrade
    // file nothing can be done and the channel stays unconnected.
    return upgrade_.start(channel);
}

void Station::lineError(int channel, std::uint32_t flags) {
    // The receiver is emptied on every line error, since a partial frame in it has lost bytes.
    // Only a busy channel's operation is failed.
    receivers_[static_cast<std::size_t>(channel)].clear();
    if (!channels_[channel].busy) {
        return;
    }
    // Bytes were lost on the line, so the reply the operation waits for can never be whole.
    std::string kinds;
    // Example: framing and overrun flags give "framing, overrun". Flags of no known kind give
    // "unknown".
    for (const auto& [flag, name] :
         {std::pair{link::kLineErrorFrame, "framing"}, std::pair{link::kLineErrorParity, "parity"},
          std::pair{link::kLineErrorOverrun, "overrun"},
          std::pair{link::kLineErrorBreak, "break"}}) {
        if ((flags & flag) != 0) {
            kinds += kinds.empty() ? name : std::string(", ") + name;
        }
    }
    channels_.fail(channel, ops::Outcome::LineError, ops::kStatusLineError,
                   strformat("%s: line error (%s): the operation was stopped.",
                             commName(channel).c_str(), kinds.empty() ? "unknown" : kinds.c_str()));
    publish(ChangeLog | ChangeGauges);
}

void Station::hungUp(int channel) {
    ports_[static_cast<std::size_t>(channel)]->close();
    ops::Channel& c = channels_[channel];
    c.connected = false;
    // Nothing more can come from a box that is gone: its operation ends now instead of
    // waiting for the watchdog.
    const std::string text =
        strformat("%s hung up: the programmer was removed or failed.", commName(channel).c_str());
    if (c.busy) {
        channels_.fail(channel, ops::Outcome::HungUp, ops::kStatusHungUp, text);
    } else if (!ops::ended(c.outcome)) {
        channels_.setOutcome(channel, ops::Outcome::HungUp, ops::kStatusHungUp, text);
    }
    c.cycling = false;
    // The entry holding this channel's port is removed. After an earlier hang-up the list
    // no longer lines up with the channels, so the entry is found by name, not by index.
    auto& items = model_.portBox.items;
    const auto it = std::find(items.begin(), items.end(), commName(channel));
    if (it != items.end()) {
        items.erase(it);
    }
    // The prompt to connect appears only when no port is left in the list.
    if (items.empty()) {
        model_.portBox.text = kConnectPrompt;
    }
    publish(ChangePorts | ChangeLog | ChangeGauges);
}

std::filesystem::path Station::spillPath() const {
    return setup_.programFolder / "InfoLog.spill";
}

// A long run would otherwise hold every line in memory; the run log gets these lines first
// when it is written.
void Station::spillLogLine(std::string_view line) {
    // The file is opened, for appending, at the first spilled line. After one failure it is not
    // tried again, so one message reports the loss.
    if (!spill_.is_open() && !spillFailed_) {
        spill_.open(spillPath(), std::ios::binary | std::ios::app);
        if (!spill_) {
            spillFailed_ = true;
            // This line is written from inside the log's spill hook. InfoLog queues any line it
            // drops meanwhile behind the current one.
            model_.log.line(strformat("%s cannot be written: the oldest log lines are lost.",
                                      spillPath().string().c_str()));
        }
    }
    if (spill_.is_open()) {
        spill_ << line << '\n';
    }
}

void Station::logAndShow(const std::string& text) {
    model_.log.line(text);
    operator_.information(text);
}

void Station::publish(unsigned changes) {
    // A new log version adds ChangeLog by itself, so callers need not track their own log writes.
    if (model_.log.version() != publishedLogVersion_) {
        publishedLogVersion_ = model_.log.version();
        changes |= ChangeLog;
    }
    if (observer_ != nullptr && changes != 0) {
        observer_->stationChanged(changes);
    }
}

}  // namespace gf

namespace gf {

void Station::beginChipSelection() {
    // Starts a selection: the FRAM offset state is cleared before chooseChip sets the new chip.
    chip_.offsetFlag = false;
    chip_.framOffset = 0;
}

void Station::chooseChip(std::string_view name, int position, std::uint8_t family) {
    // A new chip clears the image's nonmain-from-file and BSL flags. In MSPM0 mode the nonmain
    // area is blanked and the chip's default bytes are copied to its start.
    image_.nonmainFromFile = false;
    image_.bslPresent = false;
    chip::chooseChip(chip_, name, position, family);
    if (chip_.mspm0Mode) {
        const std::vector<std::uint8_t> defaults = chip::defaultNonmain(chip_);
        image_.blankNonmain();
        std::copy(defaults.begin(), defaults.end(), image_.nonmain().begin());
    }
}

void Station::endChipSelection() {
    // From now on applyChip acts; before the first selection it returns at once.
    chipSelected_ = true;
    // MCUNameEditChange: only a change of the shown name applies the chip.
    if (model_.mcuNameEdit != chip_.name) {
        model_.mcuNameEdit = chip_.name;
        applyChip();
    }
    publish(ChangeLabels | ChangeControls | ChangeLog | ChangeImage | ChangeGauges);
}

void Station::selectChip(std::string_view name, int position, std::uint8_t family) {
    beginChipSelection();
    chooseChip(name, position, family);
    endChipSelection();
}

void Station::applyChip() {
    if (!chipSelected_) {
        return;
    }
    // The ranges are applied from the chip tables only outside MSPM0 mode.
    if (!chip_.mspm0Mode) {
        chip::applyRanges(chip_);
    }
    chip::applyOptionRules(model_.controls, chip_, image_.bslPresent);
    image_.fileLoaded = false;  // a new chip needs its image loaded again
    forgetShownImage();
    const chip::MapReport report = chip::memoryMapReport(chip_);
    model_.log.line(report.selectedLine);
    model_.labelMF = report.labelMF;
    model_.flashLabel = report.flashLabel;
    model_.labelIF = report.labelIF;
    // Each message from loading the driver is both logged and shown to the operator.
    if (chip_.mspm0Mode && chip_.driverLoadRequest) {
        for (const std::string& message : driver_.load(setup_.programFolder, chip_.name)) {
            logAndShow(message);
        }
    }
    // The map report follows the selected-chip line as plain lines, with no time and no repeat
    // counting.
    for (const std::string& line : report.lines) {
        model_.log.plain(line);
    }
}

// With the image gone, its checksums and path, and the gauges of the last run on it, would
// tell of a job that is no longer loaded. A channel still at work keeps its gauge.
void Station::forgetShownImage() {
    model_.fileLabel.clear();
    model_.statusPanels = kStartStatusPanels;
    for (int ch = 0; ch < ops::kChannels; ++ch) {
        ops::Gauge& gauge = channels_[ch].gauge;
        if (!channels_[ch].busy) {
            gauge.setPosition(0);
            gauge.setColour(ops::GaugeColour::Blue);
        }
    }
}

void Station::setControlChecked(chip::ControlId id, bool checked) {
    using enum chip::ControlId;
    auto& controls = model_.controls;
    if (id == CheckBoxFuse) {
        // The fuse goes through setFuseChecked, which takes the operator and the command-line
        // mode, so the rule may ask before the tick changes.
        chip::setFuseChecked(controls, chip_, checked, operator_, commandLineMode_);
    } else if (id == RadioBtnJTAG || id == RadioButtonSBW || id == RadioBtnBSL) {
        // An interface radio button acts only when it is checked; unchecking one does nothing,
        // because checking another is what moves the choice.
        if (checked) {
            chip::clickInterface(controls, id);
        }
    } else {
        // Other controls take the new state first, and the click rules below then read it.
        controls[id].checked = checked;
        if (id == ChkBoxEnInfoEP) {
            chip::clickEnInfoEP(controls, chip_);
        } else if (id == CheckBoxAut) {
            chip::clickAutoDetect(controls);
        } else if (id == CheckBoxSN) {
            ops::clickSerialOn(controls);
        } else if (id == CheckBox8B) {
            ops::clickSerialEight(controls);
        } else if (id == ChkBoxSNDP) {
            ops::clickSerialDecimal(controls);
        } else if (id == CheckBoxCtrl) {
            ops::clickCountLimit(controls);
        }
    }
    publish(ChangeControls);
}

void Station::setControlValue(chip::ControlId id, int value) {
    model_.controls[id].value = value;
    publish(ChangeControls);
}

void Station::setControlText(chip::ControlId id, std::string text) {
    // Only a real change of the serial number text marks the start number as set; writing the same
    // text again does not.
    if (id == chip::ControlId::SNEdit && text != model_.controls[id].text) {
        serialStartSet_ = true;
    }
    model_.controls[id].text = std::move(text);
    publish(ChangeControls);
}

void Station::collectOptions() {
    const chip::CollectEffects effects = chip::collectOptions(model_.controls, chip_, options_);
    auto lock = image_.main().subspan(chip::kFr2LockAddress, chip::kFr2LockSize);
    // fr2FileBytes_ holds the file's bytes while the lock bytes are written in, so a second
    // collect does not save lock bytes over them. Clearing the lock puts the saved bytes back and
    // forgets them. Both paths recompute the main checksums.
    if (effects.writeFr2Fuse && !fr2FileBytes_) {
        // The file's own bytes, so that unticking the lock gives them back.
        fr2FileBytes_.emplace();
        std::copy(lock.begin(), lock.end(), fr2FileBytes_->begin());
        std::fill(lock.begin(), lock.end(), chip::kFr2LockByte);
        checkMain();
    } else if (effects.clearFr2Fuse && fr2FileBytes_) {
        std::copy(fr2FileBytes_->begin(), fr2FileBytes_->end(), lock.begin());
        fr2FileBytes_.reset();
        checkMain();
    }
    // Nonmain bytes 4 to 7 from the options replace those in the image, and the nonmain checks
    // then run again.
    if (effects.nonmainBytes4to7) {
        std::copy(effects.nonmainBytes4to7->begin(), effects.nonmainBytes4to7->end(),
                  image_.nonmain().begin() + 4);
        image::nonmainCheck(image_, chip_, sums_, model_.log, operator_, commandLineMode_);
    }
    publish(ChangeControls | ChangeImage);
}

void Station::checkMain() {
    const image::ChecksumPanels panels = image::mainCheck(image_, chip_, sums_, model_.log);
    model_.statusPanels[0] = panels.file;
    model_.statusPanels[1] = panels.chip;
    publish(ChangeLabels | ChangeImage);
}

void Station::checkNonmain() {
    // Chips with no info segments have nothing to check here.
    if (chip_.infoSegments == 0) {
        return;
    }
    using enum chip::ControlId;
    auto& controls = model_.controls;
    controls[ChkBoxEnInfoEP].enabled = true;
    controls[ChkBoxEnInfoEP].checked = false;
    model_.log.plain("");
    // The fuse box follows whether the image's nonmain area is protected. When it ends up ticked,
    // ChkBoxEnInfoEP is ticked as well.
    chip::setFuseChecked(controls, chip_, image::nonmainProtected(image_), operator_,
                         commandLineMode_);
    if (controls[CheckBoxFuse].checked) {
        controls[ChkBoxEnInfoEP].checked = true;
    }
    image::nonmainCheck(image_, chip_, sums_, model_.log, operator_, commandLineMode_);
    controls[InfoFlash].visible = true;
    publish(ChangeControls | ChangeImage);
}

void Station::checkInfo() {
    if (chip_.infoSegments == 0) {
        return;
    }
    using enum chip::ControlId;
    auto& controls = model_.controls;
    for (const chip::ControlId id : {ChkBoxEnPrtInfoEP, ChkBoxEnInfoEP}) {
        controls[id].enabled = true;
        controls[id].checked = false;
    }
    controls[InfoFlash].visible = true;
    const image::InfoCheck result = image::infoCheck(image_, chip_, sums_, model_.log);
    if (result.anyProgrammed) {
        controls[ChkBoxEnInfoEP].checked = true;
    }
    // The protected-info box is ticked only for families from 0x10 upward whose image uses the
    // protected segment.
    controls[ChkBoxEnPrtInfoEP].checked = chip_.family >= 0x10 && result.protectedSegmentUsed;
    publish(ChangeControls | ChangeImage);
}

void Station::checkBsl() {
    using enum chip::ControlId;
    auto& controls = model_.controls;
    image::bslCheck(image_, chip_, sums_, model_.log);
    const bool present = image_.bslPresent;
    // Without BSL in the image, the BSL-only option is unticked. The BSL controls are enabled,
    // ticked and shown exactly when BSL is present.
    if (!present) {
        controls[ChkBoxBSLWO].checked = false;
    }
    controls[CheckBoxBSL].enabled = present;
    controls[CheckBoxBSL].checked = present;
    controls[TabSheetBSL].visible = present;
    controls[ChkBoxBSLWO].enabled = present;
    publish(ChangeControls | ChangeImage);
}

}  // namespace gf
