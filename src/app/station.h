// The station: owns the ten channels with their ports and receive paths, the channel
// table, the model the window shows, and runs every operator command. One thread; time
// arrives as ticks and through the Clock.
#pragma once

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "app/clock.h"
#include "app/model.h"
#include "base/operator.h"
#include "base/random.h"
#include "chip/descriptor.h"
#include "chip/options.h"
#include "image/buffers.h"
#include "image/checksums.h"
#include "image/hexview.h"
#include "image/readers.h"
#include "link/discovery.h"
#include "link/port.h"
#include "link/receiver.h"
#include "ops/channels.h"
#include "ops/fwupgrade.h"
#include "ops/job.h"
#include "ops/numbering.h"
#include "ops/operations.h"
#include "ops/production.h"
#include "ops/records.h"
#include "store/logcfg.h"
#include "store/project.h"

namespace gf {

struct StationSetup {
    std::filesystem::path programFolder;
    std::filesystem::path configFolder;  // where ConfigDvg.ini is looked for
    // Where every unit's record goes and serial numbers come from; without one they are
    // kept in memory for as long as the station runs.
    ops::RecordStore* records = nullptr;
    std::string stationName;  // in every record
    // Ports named by the caller, in channel order, in place of ConfigDvg.ini and the scan.
    std::vector<std::string> ports;
};

class Station : private ops::ImageRefresh {
  public:
    Station(link::PortFactory& ports, link::PortEnumerator& systemPorts, Clock& clock, Operator& op,
            RandomSource& random, StationSetup setup);
    ~Station();
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    // Start-up as far as the window needs it before the deferred start: greeting, port
    // list, gauge layout; the first timer2Tick() then searches for programmers.
    void startUp();

    void timer1Tick();
    void timer2Tick();

    // BitBtnFindDevClick: close everything, rebuild the port list, open and ask each port.
    void findDevices();
    // ResetProgXClick: restart request to every connected programmer.
    void resetMonitoring();
    // The boxes run their own production cycles (after a download made elsewhere): their
    // status reports count from now on.
    void followCycles();
    // OpenComXClick: close every open port; connected flags stay.
    void disconnectPorts();

    // DevButtonClick, around the chip dialog: begin clears the FRAM start offset, choose is
    // the dialog's OK (it may run more than once), end marks a chip as selected and shows
    // its name, which applies the chip when the name changed.
    void beginChipSelection();
    void chooseChip(std::string_view name, int position, std::uint8_t family);
    void endChipSelection();
    // The three in one, for callers without a dialog.
    void selectChip(std::string_view name, int position, std::uint8_t family);

    // The operator changed a control: its state is set and its click rule runs.
    void setControlChecked(chip::ControlId id, bool checked);
    void setControlValue(chip::ControlId id, int value);
    void setControlText(chip::ControlId id, std::string text);

    // Collect options (before a download or a project save), with its image side effects.
    void collectOptions();

    // The operator commands of the programmers. Each tests its preconditions (a chip, an
    // image, a connected programmer 1), prepares the target setup and starts its operation on
    // every connected idle channel (channel 0 only for the reads).
    void download();
    void autoProgram();
    void blankCheck();
    void erase();
    void program();
    void verify();
    void writeNonmain();
    void blowFuse();
    void checkFuse();
    void readChip();
    void readBsl();
    // The read-address dialog's values (address rounded down to 16); confirmed or not, the
    // read runs with the kept values.
    void readAddress(std::optional<std::uint32_t> address, std::optional<std::uint16_t> length);
    void dssmMassErase();
    void dssmFactoryReset();
    // Prepare target setup: option collection and the serial-number settings. False (with
    // the reason shown) when a number text does not parse: the command then sends nothing.
    bool prepareTargetSetup();
    // The production log: the information log's lines since the last production log into
    // RedOVO_<date>_<time>.log. False (and said in the log) when it could not be written.
    bool saveProductionLog();
    // Lot and operator texts that go into every unit's record from now on.
    void setLot(std::string lot) { lot_ = std::move(lot); }
    void setOperatorName(std::string name) { operatorName_ = std::move(name); }

    // The edits of the information view (the NONMAIN view for MSPM0) at grid row >= 1 (row 0
    // is the header) and column 1..16. Each needs a loaded file; the view's check runs after
    // it. Edit One Byte takes the operator's integer text and shows why one does not parse.
    std::optional<std::uint8_t> infoViewByte(int row, int column) const;
    bool editOneByte(int row, int column, std::string_view text);
    // Up to 16 characters from the cell on, going on at column 1 of the next row.
    bool fillWithString(int row, int column, std::string_view text);
    // Fill In 0x00 / 0xFF: the view is refreshed even without a loaded file.
    void fillByte(int row, int column, std::uint8_t value);

    // The read-address command's preconditions, checked before its dialog is shown, and the
    // values the dialog shows (kept for the run).
    bool readAddressAllowed();
    const ops::ReadAddressRequest& readAddressRequest() const { return readAddress_; }

    // Started with a project file as the first argument: the deferred start loads it and the
    // download starts once discovery has ended. With auto-exit a job that cannot run ends the
    // run with "Download Failed!".
    void setStartupProject(std::filesystem::path project);
    // Every port the last search opened has answered: its box identified itself, or the
    // channel reported why not.
    bool discoveryAnswered() const;

    // SpdBtnExitClick: close every port and write the download result; the window then
    // closes (closeRequested()).
    void exitCommand();
    // Batch use: started with a second argument "OFF", the station closes by itself once the
    // download has ended on every found box.
    void setAutoExit(bool on) { autoExit_ = on; }
    bool closeRequested() const { return closeRequested_; }
    // How a batch run ended (what ResDW.Txt says), once it has.
    std::optional<bool> batchResult() const { return batchResult_; }

    ops::ProjectValues& project() { return project_; }
    const ops::DriverImage& driver() const { return driver_; }

    // Command-line mode suppresses warning boxes (they could block a calling program).
    void setCommandLineMode(bool on) { commandLineMode_ = on; }
    bool commandLineMode() const { return commandLineMode_; }

    const chip::ChipDescriptor& chip() const { return chip_; }
    bool chipSelected() const { return chipSelected_; }
    const image::ImageBuffers& image() const { return image_; }
    image::ImageBuffers& image() { return image_; }
    const image::Checksums& checksums() const { return sums_; }
    const chip::OptionFields& optionFields() const { return options_; }

    // FileOpenBtnClick after the dialog: blank, read by extension, record the file range and
    // checksums, check and show the regions. False when nothing usable was loaded.
    bool loadFirmware(const std::filesystem::path& path);
    // What the last firmware read reported (line errors, dropped bytes).
    const image::ReadResult& lastRead() const { return lastRead_; }
    // The address ranges of the loaded file that lie in none of the chip's areas: no step
    // would program them. Commands that write chips refuse such an image in command-line
    // mode and ask first in the window, unless outside bytes are allowed.
    const std::vector<image::AddressRange>& outsideChip() const { return outside_; }
    void setAllowOutside(bool allow) { allowOutside_ = allow; }
    // FileSaveBtnClick after the dialog: binary or TI-TXT. False when the file was not written.
    bool saveImage(const std::filesystem::path& path, bool binary);
    // The region commands of the BSL and NONMAIN views.
    bool saveBslRegion(const std::filesystem::path& path, bool binary);
    void loadBslRegion(const std::filesystem::path& path);
    bool saveNonmainRegion(const std::filesystem::path& path);
    void loadNonmainRegion(const std::filesystem::path& path);

    // The log configuration: loaded from GenLogX.cfg by the deferred start, edited through
    // the dialog (each closing saves it), used by the close handler.
    void loadLogSettings();
    const store::LogSettings& logSettings() const { return logSettings_; }
    store::LogDialog& logDialog() { return logDialog_; }
    void showLogDialog() { logDialog_.show(logSettings_); }
    // The dialog closes (OK or its frame): the settings take effect and are saved.
    void closeLogDialog();
    // FormClose: every port closed, the run log written as configured.
    void closeHandler();

    // DoFirmwareUpgrade1Click: new firmware for every found programmer.
    void doFirmwareUpgrade(bool useLoadedFile = false);
    const ops::UpgradeFile& upgradeFile() const { return upgrade_.file(); }
    // Reads and checks RZ700MSP.FWR in the program folder (start-up does it once), or the
    // given file.
    void loadUpgradeFile(std::optional<std::filesystem::path> file = std::nullopt);

    // SavetoProjectFile1Click after the dialog. False when the project was not written.
    bool saveProject(const std::filesystem::path& path);
    // LoadProjectFile1Click after the dialog: the load result (0 success, 5 not a project,
    // 10/13/15 a bad section tag, 16 a bad checksum or a damaged file), -1 when the file is
    // missing or unreadable.
    int loadProject(const std::filesystem::path& path);

    image::HexView mainView() const { return image::mainView(chip_); }
    image::HexView infoView() const { return image::infoView(chip_); }
    image::HexView bslView() const { return image::bslView(chip_); }

    // The checks and views of the regions, as after a file load.
    void checkMain();
    void checkNonmain();
    void checkInfo();
    void checkBsl();

    const Model& model() const { return model_; }
    // ClearInformation1Click: the information log is emptied.
    void clearInformation() {
        model_.log.clear();
        publish(ChangeLog);
    }
    // The information log, for front ends that turn their own messages into log lines.
    LogSink& log() { return model_.log; }
    const ops::Channels& channels() const { return channels_; }
    ops::Channels& channels() { return channels_; }
    // The port name of a channel as assigned by the last discovery.
    const std::string& commName(int channel) const;
    const StationSetup& setup() const { return setup_; }

    void setObserver(StationObserver* observer) { observer_ = observer; }

  private:
    class ChannelEvents;

    void received(int channel, std::span<const std::uint8_t> block);
    void lineError(int channel, std::uint32_t flags);
    void hungUp(int channel);
    void identify(int channel, std::span<const std::uint8_t> frame);
    bool startGenericUpgrade(int channel);
    bool buildPortList();
    void layOutGauges();
    void publish(unsigned changes);
    // A failure the operator must see: written to the log, then shown in a box.
    void logAndShow(const std::string& text);
    void applyChip();
    void forgetShownImage();
    // Everything a project load may change, kept to put back when the project fails.
    struct JobState {
        chip::ChipDescriptor chip;
        bool chipSelected;
        image::ImageBuffers image;
        image::Checksums sums;
        chip::OptionFields options;
        ops::ProjectValues project;
        ops::SerialSettings serial;
        ops::DriverImage driver;
        std::optional<std::array<std::uint8_t, chip::kFr2LockSize>> fr2FileBytes;
        std::vector<image::AddressRange> outside;
        chip::OptionControls controls;
        std::string mcuNameEdit;
        std::string labelMF;
        std::string flashLabel;
        std::string labelIF;
        std::string fileLabel;
        std::array<std::string, 3> statusPanels;
        std::string jobName;
        std::uint32_t jobChecksum;
    };
    JobState saveJobState() const;
    void restoreJobState(JobState&& state);
    void applyProjectHeader(const store::ProjectData& data);
    void restoreProject(const store::ProjectData& data);
    bool commandAllowed(bool needsFile);
    bool channelOneConnected(const char* message);
    template <typename Start>
    void onEligible(bool keepSequence, Start start);
    // `question` (a format taking the number of chips) makes the command one to confirm.
    template <typename Start>
    void singleStep(bool needsFile, bool needsRoutines, Start start,
                    const char* question = nullptr);
    bool routinesReady();
    bool irreversibleConfirmed(const char* question);
    bool outsideAccepted();
    // Serial numbers reserved for the boxes' own numbering at a download, and one for each
    // chip of a host-numbered run with the channels' own images. False (with the reason
    // shown) when nothing may be sent.
    bool boxNumbersReady();
    bool runNumbersReady();
    std::string serialPlaceProblem(bool boxes) const;
    void operationEnded(int channel, std::uint8_t operation);
    void recordUnit(int channel, ops::RecordSource source, std::optional<std::uint32_t> serial);
    std::optional<std::uint32_t> numberOfBoxUnit(int channel);
    std::string outsideText(const std::string& file) const;
    void batchCompletionCheck();
    bool downloadSucceeded() const;
    bool writeDownloadResult(bool success);
    void clearDownloadResult();
    void endBatch(bool success);
    bool storeInfoByte(int row, int column, std::uint8_t value);
    void infoEdited();
    void loadStartupProject();
    void startupDownloadTick();
    void endStartupJob(bool success);
    // The oldest information-log lines, kept in a side file until the run log takes them.
    void spillLogLine(std::string_view line);
    std::filesystem::path spillPath() const;
    void mainRead() override;
    void infoRead() override;
    void nonmainRead() override;
    void bslRead() override;
    bool writeOut(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
    void showSaved(const std::filesystem::path& path);
    void invalidFormat();

    link::PortEnumerator& systemPorts_;
    Clock& clock_;
    Operator& operator_;
    StationSetup setup_;
    Model model_;
    ops::Channels channels_;
    std::array<std::unique_ptr<ChannelEvents>, ops::kChannels> events_;
    std::array<std::unique_ptr<link::Port>, ops::kChannels> ports_;
    std::array<link::Receiver, ops::kChannels> receivers_;
    std::array<std::string, ops::kChannels> commNames_;
    bool deferredStart_ = false;
    chip::ChipDescriptor chip_;
    bool chipSelected_ = false;
    image::ImageBuffers image_;
    image::Checksums sums_;
    chip::OptionFields options_;
    bool commandLineMode_ = false;
    RandomSource& random_;
    ops::ProjectValues project_;
    ops::SerialSettings serial_;
    ops::DriverImage driver_;
    ops::ReadAddressRequest readAddress_;
    ops::MemoryRecordStore ownRecords_;
    ops::RecordStore& records_;
    ops::Numbering numbering_;
    ops::ChannelImages channelImages_;
    // The operator typed a serial number start since the job was loaded: numbering starts
    // there, even below numbers handed out before.
    bool serialStartSet_ = false;
    std::size_t productionLogSaved_ = 0;  // information-log lines already in a production log
    bool productionLogFailing_ = false;
    std::string lot_;
    std::string operatorName_;
    // What the records name as the job: the project file, or the chip and the image file.
    std::string jobName_;
    std::uint32_t jobChecksum_ = 0;
    ops::Job job_;
    ops::Operations operations_;
    ops::Production production_;
    ops::FirmwareUpgrade upgrade_;
    bool autoExit_ = false;
    store::LogSettings logSettings_;
    store::LogDialog logDialog_;
    bool closeRequested_ = false;
    std::optional<bool> batchResult_;
    // The bytes the image had where the FR2xx/FR4xx lock went, while the lock is written.
    std::optional<std::array<std::uint8_t, chip::kFr2LockSize>> fr2FileBytes_;
    // Ticks since the batch run began, against the longest a download may take: discovery's
    // wait and every step of a download of the largest chip at its deadline, with margin.
    static constexpr int kBatchLimitTicks = 20 * 60 * 20;
    int batchTicks_ = 0;
    std::array<bool, ops::kChannels> downloadStarted_{};
    image::ReadResult lastRead_;
    std::vector<image::AddressRange> outside_;
    bool allowOutside_ = false;
    std::optional<std::filesystem::path> startupProject_;
    bool startupDownloadPending_ = false;
    int startupWaitTicks_ = 0;
    StationObserver* observer_ = nullptr;
    std::ofstream spill_;
    bool spillFailed_ = false;
    std::uint64_t publishedLogVersion_ = 0;
};

}  // namespace gf
