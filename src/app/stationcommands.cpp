// The station's programmer commands, the download result and batch completion.
#include "app/station.h"
#include "base/fileio.h"
#include "link/protocol.h"

namespace gf {

namespace {
constexpr const char* kNoChip = "请先选择芯片型号！";
constexpr const char* kNoFile = "请先加载目标文件！";
constexpr const char* kNoDevice = "请连接好设备！";
constexpr const char* kNoDeviceAndChip = "请连接好设备和芯片！";
constexpr const char* kResultFile = "ResDW.Txt";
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
    if (!channels_[0].connected) {
        operator_.information(message);
        return false;
    }
    return true;
}

void Station::prepareTargetSetup() {
    collectOptions();
}

// "All eligible": every listed channel loses what it had half received; unless the command
// keeps it, its sequence flag is cleared; connected idle channels start.
template <typename Start>
void Station::onEligible(bool keepSequence, Start start) {
    for (int ch = 0; ch < channels_.channelCount; ++ch) {
        receivers_[static_cast<std::size_t>(ch)].clear();
        if (!keepSequence) {
            channels_[ch].sequence = false;
        }
        if (channels_[ch].connected && !channels_[ch].busy) {
            start(ch);
        }
    }
    publish(ChangeLog | ChangeGauges);
}

void Station::download() {
    if (!commandAllowed(true)) {
        return;
    }
    prepareTargetSetup();
    onEligible(true, [this](int ch) {
        downloadStarted_[static_cast<std::size_t>(ch)] = true;
        operations_.startDownload(ch);
    });
}

void Station::autoProgram() {
    if (!commandAllowed(true)) {
        return;
    }
    prepareTargetSetup();
    // The sequence flags of channels that do not start are left as they are.
    onEligible(true, [this](int ch) { operations_.startErase(ch, true); });
}

void Station::blankCheck() {
    if (commandAllowed(false)) {
        prepareTargetSetup();
        onEligible(false, [this](int ch) { operations_.startBlankCheck(ch); });
    }
}

void Station::erase() {
    if (commandAllowed(false)) {
        prepareTargetSetup();
        onEligible(false, [this](int ch) { operations_.startErase(ch, false); });
    }
}

void Station::program() {
    if (commandAllowed(true)) {
        prepareTargetSetup();
        onEligible(false, [this](int ch) { operations_.startProgramMain(ch); });
    }
}

void Station::verify() {
    if (commandAllowed(true)) {
        prepareTargetSetup();
        onEligible(false, [this](int ch) { operations_.startVerify(ch); });
    }
}

void Station::writeNonmain() {
    if (commandAllowed(true)) {
        prepareTargetSetup();
        onEligible(false, [this](int ch) { operations_.startWriteNonmain(ch); });
    }
}

void Station::blowFuse() {
    if (commandAllowed(false)) {
        prepareTargetSetup();
        onEligible(false, [this](int ch) { operations_.startWriteLock(ch); });
    }
}

void Station::checkFuse() {
    // How a fuse check is asked of a programmer is not defined: the command prepares the
    // setup and clears the channels, and starts nothing.
    if (commandAllowed(false) && channelOneConnected(kNoDevice)) {
        prepareTargetSetup();
        onEligible(false, [](int) {});
    }
}

void Station::readChip() {
    if (commandAllowed(false) && channelOneConnected(kNoDevice)) {
        prepareTargetSetup();
        operations_.startReadMain(0);
        publish(ChangeLog | ChangeGauges);
    }
}

void Station::readBsl() {
    if (commandAllowed(false) && channelOneConnected(kNoDevice)) {
        prepareTargetSetup();
        operations_.startReadBsl(0);
        publish(ChangeLog | ChangeGauges);
    }
}

void Station::readAddress(std::optional<std::uint32_t> address,
                          std::optional<std::uint16_t> length) {
    if (!commandAllowed(false) || !channelOneConnected(kNoDeviceAndChip)) {
        return;
    }
    prepareTargetSetup();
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
    if (commandAllowed(false)) {
        prepareTargetSetup();
        onEligible(false,
                   [this](int ch) { operations_.startDssm(ch, link::EXEC_RSSD_MASS_ERASE); });
    }
}

void Station::dssmFactoryReset() {
    if (commandAllowed(false)) {
        prepareTargetSetup();
        onEligible(false, [this](int ch) { operations_.startDssm(ch, link::EXEC_FACTORY_RESET); });
    }
}

void Station::writeDownloadResult(bool success) {
    const std::string error = writeFileAtomically(
        setup_.programFolder / kResultFile, success ? "Download Success\n" : "Download Failed!\n");
    if (!error.empty()) {
        model_.log.line(error);
    }
}

void Station::exitCommand() {
    disconnectPorts();
    const int found = channels_.foundCount;
    writeDownloadResult(channels_.downloadSuccessCount != 0 &&
                        channels_.downloadSuccessCount == found);
    closeRequested_ = true;
    publish(ChangeLog);
}

void Station::batchCompletionCheck() {
    if (!autoExit_ || closeRequested_) {
        return;
    }
    const int found = channels_.foundCount;
    if (channels_.downloadSuccessCount != 0 && channels_.downloadSuccessCount == found) {
        writeDownloadResult(true);
        disconnectPorts();
        closeRequested_ = true;
        return;
    }
    // A box that failed would otherwise keep the caller waiting for ever: once every found box
    // has ended its download, the run ends as the exit command would end it.
    int ended = 0;
    for (int ch = 0; ch < ops::kChannels; ++ch) {
        const auto i = static_cast<std::size_t>(ch);
        if (downloadStarted_[i] && channels_[ch].connected && !channels_[ch].busy) {
            ++ended;
        }
    }
    if (found > 0 && ended >= found) {
        writeDownloadResult(false);
        disconnectPorts();
        closeRequested_ = true;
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
