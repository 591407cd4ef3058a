// The station's programmer commands, the download result and batch completion.
#include "app/station.h"
#include "base/fileio.h"
#include "base/strformat.h"
#include "link/protocol.h"
#include "ops/serials.h"

namespace gf {

namespace {
constexpr const char* kNoChip = "请先选择芯片型号！";
constexpr const char* kNoFile = "请先加载目标文件！";
constexpr const char* kNoDevice = "请连接好设备！";
constexpr const char* kNoDeviceAndChip = "请连接好设备和芯片！";
constexpr const char* kResultFile = "ResDW.Txt";
// The commands that cannot be undone, each asked with the number of chips it reaches.
constexpr const char* kConfirmBlowFuse =
    "Blow the fuse of %d chip%s? A chip whose fuse is blown can no longer be read or programmed "
    "through JTAG or SBW; on most chips this cannot be undone.";
constexpr const char* kConfirmWriteNonmain =
    "Write NONMAIN into %d chip%s? NONMAIN holds each chip's boot and protection settings: a "
    "wrong one can lock a chip for good.";
constexpr const char* kConfirmMassErase =
    "Mass erase %d chip%s? The whole main flash of each chip is erased.";
constexpr const char* kConfirmFactoryReset =
    "Reset %d chip%s to the factory state? The main flash of each chip is erased and its "
    "NONMAIN set back to the factory defaults.";
constexpr const char* kNotConfirmed = "Not confirmed: nothing was sent.";
}  // namespace

bool Station::commandAllowed(bool needsFile) {
    if (!chipSelected_) {
        operator_.information(kNoChip);
        return false;
    }
    if (needsFile && !image_.fileLoaded) {
        operator_.information(kNoFile);
        return false;
    }
    return true;
}

bool Station::channelOneConnected(const char* message) {
    if (!channels_[0].usable()) {
        operator_.information(message);
        return false;
    }
    // Its pending reply would otherwise be taken for the read's data.
    if (channels_[0].busy) {
        logAndShow(
            "Programmer 1 is still busy with its last operation: the read was not "
            "started.");
        publish(ChangeLog);
        return false;
    }
    return true;
}

bool Station::prepareTargetSetup() {
    collectOptions();
    const ops::SerialRead serial = ops::readSerialSettings(model_.controls, chip_);
    if (!serial.error.empty()) {
        logAndShow(serial.error);
        publish(ChangeLog);
        return false;
    }
    serial_ = serial.settings;
    if (serial.settings.mode == 7) {
        // A number inside information memory needs that memory erased and written.
        model_.controls[chip::ControlId::ChkBoxEnInfoEP].checked = true;
        options_.infoEraseCode = static_cast<std::uint8_t>((options_.infoEraseCode & 0xF0) | 15);
        chip_.optionWord =
            static_cast<std::uint16_t>((chip_.optionWord & ~chip::kOptionInfoMask) | 6);
    }
    return true;
}

bool Station::saveProductionLog() {
    model_.log.flushRepeats();
    std::string stamp = clock_.dateText() + "_" + clock_.timeText();
    for (char& c : stamp) {
        if (c == '-' || c == '/' || c == ':') {
            c = '_';
        }
    }
    // Each file holds what the log gained since the last one: together they hold every line
    // once, and a long run no longer writes its whole history again at every save.
    std::string text;
    const std::size_t end = model_.log.size();
    std::size_t from = productionLogSaved_;
    if (from < model_.log.firstLine()) {
        text += strformat("(lines %zu to %zu of this run went to %s before this file was due)\n",
                          from + 1, model_.log.firstLine(), spillPath().string().c_str());
        from = model_.log.firstLine();
    }
    for (std::size_t i = from; i < end; ++i) {
        text += model_.log.at(i);
        text += '\n';
    }
    // Two saves in one second must not share a name: the second would replace the first.
    std::filesystem::path path = setup_.programFolder / ("RedOVO_" + stamp + ".log");
    std::error_code ec;
    for (int n = 2; std::filesystem::exists(path, ec); ++n) {
        path = setup_.programFolder / strformat("RedOVO_%s_%d.log", stamp.c_str(), n);
    }
    const std::string error = writeFileAtomically(path, text);
    if (!error.empty()) {
        // Said once, not at every result while the disk stays full.
        if (!productionLogFailing_) {
            model_.log.line(error + " (the production log is tried again at every result)");
        }
        productionLogFailing_ = true;
        return false;
    }
    if (productionLogFailing_) {
        model_.log.line("The production log could be written again: " + path.string());
        productionLogFailing_ = false;
    }
    productionLogSaved_ = end;
    return true;
}

// "All eligible": every listed channel loses what it had half received; unless the command
// keeps it, its sequence flag is cleared; connected idle channels start. A channel without
// its box takes no part, and says so instead of keeping the verdict of an earlier command.
template <typename Start>
void Station::onEligible(bool keepSequence, Start start) {
    for (int ch = 0; ch < channels_.channelCount; ++ch) {
        receivers_[static_cast<std::size_t>(ch)].clear();
        ops::Channel& c = channels_[ch];
        if (!keepSequence) {
            c.sequence = false;
        }
        if (c.usable() && !c.busy) {
            start(ch);
        } else if (!c.connected && c.outcome != ops::Outcome::NotOpened) {
            channels_.setOutcome(ch, ops::Outcome::NotTried, c.status, c.message);
        }
        // A box whose upgrade failed keeps that verdict: it is connected but gets nothing.
    }
    publish(ChangeLog | ChangeGauges);
}

// A single-step command: its preconditions, the target setup, then every eligible channel.
template <typename Start>
void Station::singleStep(bool needsFile, bool needsRoutines, Start start, const char* question) {
    if (commandAllowed(needsFile) && prepareTargetSetup() && (!needsRoutines || routinesReady()) &&
        irreversibleConfirmed(question)) {
        onEligible(false, start);
    }
}

// One click would lock or wipe the chip in every socket of the gang: the operator confirms,
// told how many chips it reaches. The question comes after the command's own checks, so a
// command refused anyway asks nothing. A program calling the station has decided already,
// and nobody would be there to answer.
bool Station::irreversibleConfirmed(const char* question) {
    if (question == nullptr || commandLineMode_) {
        return true;
    }
    int chips = 0;
    for (int ch = 0; ch < channels_.channelCount; ++ch) {
        chips += channels_[ch].usable() && !channels_[ch].busy ? 1 : 0;
    }
    if (chips == 0) {
        return true;  // nothing starts: the channels only say why
    }
    if (operator_.confirm(strformat(question, chips, chips == 1 ? "" : "s"))) {
        return true;
    }
    model_.log.line(kNotConfirmed);
    publish(ChangeLog);
    return false;
}

// Without their routines the boxes could not program an MSPM0 chip, yet every step would be
// answered as done: the commands that carry routines need a usable driver file.
bool Station::routinesReady() {
    if (!chip_.isMspm0() || driver_.valid()) {
        return true;
    }
    logAndShow(
        strformat("No usable programming driver %s: nothing was sent.",
                  (setup_.programFolder / ops::kDriverFolder / ops::kDriverFile).string().c_str()));
    publish(ChangeLog);
    return false;
}

// An image with bytes outside the chip would be programmed without them, and reported as
// programmed: a program calling the station is refused, an operator asked.
bool Station::outsideAccepted() {
    if (outside_.empty() || allowOutside_) {
        return true;
    }
    const std::string text = outsideText(image_.fileName);
    if (commandLineMode_) {
        model_.log.line(text + " Nothing was sent.");
        publish(ChangeLog);
        return false;
    }
    return operator_.confirm(text + "\nProgram the chips without them?");
}

void Station::download() {
    if (!commandAllowed(true) || !prepareTargetSetup() || !routinesReady() || !outsideAccepted() ||
        !boxNumbersReady()) {
        return;
    }
    for (int ch = 0; ch < ops::kChannels; ++ch) {
        channels_[ch].downloaded = false;
    }
    onEligible(true, [this](int ch) {
        downloadStarted_[static_cast<std::size_t>(ch)] = true;
        operations_.startDownload(ch);
    });
}

void Station::autoProgram() {
    if (!commandAllowed(true) || !prepareTargetSetup() || !routinesReady() || !outsideAccepted()) {
        return;
    }
    if (!runNumbersReady()) {
        return;
    }
    // The sequence flags of channels that do not start are left as they are.
    onEligible(true, [this](int ch) { operations_.startErase(ch, true); });
}

void Station::blankCheck() {
    singleStep(false, true, [this](int ch) { operations_.startBlankCheck(ch); });
}

void Station::erase() {
    singleStep(false, true, [this](int ch) { operations_.startErase(ch, false); });
}

void Station::program() {
    if (!outsideAccepted()) {
        return;
    }
    singleStep(true, true, [this](int ch) { operations_.startProgramMain(ch); });
}

void Station::verify() {
    singleStep(true, true, [this](int ch) { operations_.startVerify(ch); });
}

void Station::writeNonmain() {
    singleStep(
        true, true, [this](int ch) { operations_.startWriteNonmain(ch); }, kConfirmWriteNonmain);
}

void Station::blowFuse() {
    singleStep(
        false, true, [this](int ch) { operations_.startWriteLock(ch); }, kConfirmBlowFuse);
}

void Station::checkFuse() {
    // How a fuse check is asked of a programmer is not defined: the command prepares the
    // setup and clears the channels, and starts nothing.
    if (commandAllowed(false) && channelOneConnected(kNoDevice) && prepareTargetSetup()) {
        onEligible(false, [](int) {});
    }
}

void Station::readChip() {
    if (commandAllowed(false) && channelOneConnected(kNoDevice) && prepareTargetSetup()) {
        operations_.startReadMain(0);
        publish(ChangeLog | ChangeGauges);
    }
}

void Station::readBsl() {
    if (commandAllowed(false) && channelOneConnected(kNoDevice) && prepareTargetSetup()) {
        operations_.startReadBsl(0);
        publish(ChangeLog | ChangeGauges);
    }
}

bool Station::readAddressAllowed() {
    return commandAllowed(false) && channelOneConnected(kNoDeviceAndChip);
}

void Station::readAddress(std::optional<std::uint32_t> address,
                          std::optional<std::uint16_t> length) {
    if (!readAddressAllowed() || !prepareTargetSetup()) {
        return;
    }
    if (address) {
        readAddress_.address = *address & ~std::uint32_t{0xF};
    }
    if (length) {
        readAddress_.length = *length;
    }
    operations_.startReadAddress(0);
    publish(ChangeLog | ChangeGauges);
}

void Station::dssmMassErase() {
    singleStep(
        false, false, [this](int ch) { operations_.startDssm(ch, link::EXEC_RSSD_MASS_ERASE); },
        kConfirmMassErase);
}

void Station::dssmFactoryReset() {
    singleStep(
        false, false, [this](int ch) { operations_.startDssm(ch, link::EXEC_FACTORY_RESET); },
        kConfirmFactoryReset);
}

// False when the file could not be written: a calling program that finds no result must not
// be told success by the exit status either.
bool Station::writeDownloadResult(bool success) {
    const std::string error = writeFileAtomically(
        setup_.programFolder / kResultFile, success ? "Download Success\n" : "Download Failed!\n");
    if (!error.empty()) {
        model_.log.line(error);
        return false;
    }
    return true;
}

// The hand-over file of a calling program only ever holds this run's result.
void Station::clearDownloadResult() {
    std::error_code ec;
    std::filesystem::remove(setup_.programFolder / kResultFile, ec);
}

// A batch run ends: the result for the calling program, the ports closed, the window asked
// to close.
void Station::endBatch(bool success) {
    batchResult_ = writeDownloadResult(success) && success;
    disconnectPorts();
    closeRequested_ = true;
}

// The download of this run ended well on every box that identified itself. A box that was
// lost, failed or never started counts against it.
bool Station::downloadSucceeded() const {
    int expected = 0;
    for (int ch = 0; ch < ops::kChannels; ++ch) {
        // Every box that answered: identified, upgraded or left half-upgraded, lost or not.
        expected += channels_[ch].found || channels_[ch].connected ? 1 : 0;
    }
    const int succeeded = channels_.downloadSuccesses();
    return succeeded != 0 && succeeded == expected;
}

void Station::exitCommand() {
    disconnectPorts();
    const bool success = downloadSucceeded();
    batchResult_ = writeDownloadResult(success) && success;
    closeRequested_ = true;
    publish(ChangeLog);
}

void Station::batchCompletionCheck() {
    if (!autoExit_ || closeRequested_) {
        return;
    }
    // A box that never ends (one that keeps the station waiting in a way no watchdog sees)
    // must still not keep the calling program waiting for ever.
    if (++batchTicks_ > kBatchLimitTicks) {
        model_.log.line("The download did not end in time: the run ends as failed.");
        endBatch(false);
        publish(ChangeLog);
        return;
    }
    bool started = false;
    for (int ch = 0; ch < ops::kChannels; ++ch) {
        if (!downloadStarted_[static_cast<std::size_t>(ch)]) {
            continue;
        }
        started = true;
        if (!ops::ended(channels_[ch].outcome)) {
            return;
        }
    }
    if (started) {
        endBatch(downloadSucceeded());
    }
}

void Station::loadUpgradeFile(std::optional<std::filesystem::path> file) {
    const auto path = file.value_or(setup_.programFolder / ops::kUpgradeFileName);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        upgrade_.invalidate();
        model_.log.line("File of \"RZ700MSP.FWR\" not Found!");
        operator_.information((setup_.programFolder / "").string() +
                              "文件\"RZ700MSP.FWR\"没有找到，请确认！");
        return;
    }
    std::string error;
    const auto bytes = readFile(path, ops::kUpgradeMaxFile + 1, error);
    ops::UpgradeFile upgrade = bytes ? ops::parseUpgradeFile(*bytes) : ops::UpgradeFile{};
    if (!bytes) {
        upgrade.problem = error;
    }
    if (!upgrade.valid) {
        model_.log.line(path.string() + " is not used: " + upgrade.problem);
    }
    upgrade_.setFile(std::move(upgrade));
}

void Station::doFirmwareUpgrade(bool useLoadedFile) {
    const auto path = setup_.programFolder / ops::kUpgradeFileName;
    std::error_code ec;
    if (!useLoadedFile && !std::filesystem::exists(path, ec)) {
        upgrade_.invalidate();
        operator_.information((setup_.programFolder / "").string() +
                              "文件\"RZ700MSP.FWR\"没有找到，请确认！");
        return;
    }
    if (!upgrade_.file().valid) {
        return;  // the file was not accepted at start-up; it is not read again
    }
    if (channels_.foundCount() == 0) {
        operator_.information("No Device is Connected!");
        return;
    }
    // Only boxes that identified themselves: a silent device on a channel before them must
    // not get the blocks while a real box after it gets none.
    for (int ch = 0; ch < ops::kChannels; ++ch) {
        // A box that has just restarted with this firmware would only be written again.
        if (channels_[ch].usable() && !channels_[ch].busy && !channels_[ch].freshFirmware) {
            receivers_[static_cast<std::size_t>(ch)].clear();
            upgrade_.start(ch);
        }
    }
    publish(ChangeLog | ChangeGauges);
}

void Station::loadLogSettings() {
    const auto file = setup_.programFolder / store::kLogConfigFile;
    std::string error;
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) {
        return;
    }
    if (const auto text = readFile(file, 1 << 20, error)) {
        store::parseLogSettings(
            std::string_view(reinterpret_cast<const char*>(text->data()), text->size()),
            logSettings_);
    }
}

void Station::closeLogDialog() {
    logSettings_ = logDialog_.settings;
    const std::string error = writeFileAtomically(setup_.programFolder / store::kLogConfigFile,
                                                  store::formatLogSettings(logSettings_));
    if (!error.empty()) {
        logAndShow(error);
    }
}

void Station::closeHandler() {
    disconnectPorts();
    model_.log.flushRepeats();
    spill_.close();
    std::error_code ec;
    // A log switched off in the settings is not written, its early lines neither.
    if (!logSettings_.enabled) {
        std::filesystem::remove(spillPath(), ec);
        return;
    }
    // The lines the information log let go of come first.
    std::string text;
    if (std::filesystem::exists(spillPath(), ec)) {
        std::string readError;
        if (const auto bytes = readFile(spillPath(), SIZE_MAX, readError)) {
            text.assign(bytes->begin(), bytes->end());
        }
    }
    text += model_.log.text();
    const std::string error =
        store::writeRunLog(setup_.programFolder, logSettings_, text, model_.log.size(),
                           clock_.dateText(), clock_.timeText());
    if (error.empty()) {
        std::filesystem::remove(spillPath(), ec);
    }
    if (!error.empty()) {
        operator_.information(
            logSettings_.naming == 0 ? std::string(store::kLogWriteError) + "\n" + error : error);
    }
}

void Station::mainRead() {
    checkMain();
    publish(ChangeImage);
}

void Station::infoRead() {
    checkInfo();
}

void Station::nonmainRead() {
    checkNonmain();
}

void Station::bslRead() {
    checkBsl();
}

}  // namespace gf
