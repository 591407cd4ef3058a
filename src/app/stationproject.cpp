// The station's project commands: save and load a whole job.
#include "app/station.h"
#include "base/checks.h"
#include "base/fileio.h"
#include "base/strformat.h"
#include "chip/catalogue.h"
#include "link/discovery.h"
#include "link/requests.h"
#include "ops/serials.h"
#include "store/project.h"

namespace gf {

namespace {

using enum chip::ControlId;

// The bytes of an area as a project stores them: from the area's first address on, erased
// where the image's buffer ends first.
std::vector<std::uint8_t> areaBytes(const image::ImageBuffers& image, image::Area area,
                                    const chip::ChipDescriptor& chip, std::size_t count) {
    // areaPlace gives the buffer (region) that holds the area and the area's first index within
    // it.
    const image::AreaPlace place = image::areaPlace(area, chip);
    const auto buffer = image.buffer(place.region);
    // The vector starts as all 0xFF, so any byte past the buffer's end stays erased. For example,
    // with a count of 16 and only 10 bytes left after the index, the last 6 bytes stay 0xFF.
    std::vector<std::uint8_t> bytes(count, 0xFF);
    // The loop stops at whichever comes first, the requested count or the buffer's end.
    for (std::size_t i = 0; i < count && place.index + i < buffer.size(); ++i) {
        bytes[i] = buffer[place.index + i];
    }
    return bytes;
}

// A project's bytes of an area back into the image; what the buffer cannot hold is dropped
// (a loaded project's map was checked to fit).
void putArea(image::ImageBuffers& image, image::Area area, const chip::ChipDescriptor& chip,
             std::span<const std::uint8_t> bytes) {
    // Nothing is erased before writing, so buffer bytes beyond the span keep what they held.
    const image::AreaPlace place = image::areaPlace(area, chip);
    const auto buffer = image.buffer(place.region);
    for (std::size_t i = 0; i < bytes.size() && place.index + i < buffer.size(); ++i) {
        buffer[place.index + i] = bytes[i];
    }
}

// Builds the map that the config's setup record describes; loadProject passes it to mapProblem to
// compare with the project's own map. The brace order must follow ProjectMap's members.
store::ProjectMap recordMap(std::span<const std::uint8_t> config) {
    const link::RecordValues r = link::readSetupBlock(config).record;
    return {r.target.family, r.sizeKib,   r.infoSegments, r.infoSize, r.mainStart,
            r.mainEnd,       r.infoStart, r.bslStart,     r.bslEnd};
}

}  // namespace

bool Station::saveProject(const std::filesystem::path& path) {
    // Both the command gate and the target setup must pass before anything is gathered; otherwise
    // no file is written.
    if (!commandAllowed(true) || !prepareTargetSetup()) {
        return false;
    }
    // The file keeps the increment in 16 bits: a larger one would come back as another.
    if (serial_.increment > 0xFFFF) {
        logAndShow(
            strformat("A project keeps the serial number increment in 16 bits: %u does "
                      "not fit; no project was written.",
                      serial_.increment));
        publish(ChangeLog);
        return false;
    }
    const auto& controls = model_.controls;
    store::ProjectData d;
    d.modelName = std::string(link::modelName(link::kProgrammerTypeCode));
    d.chipName = chip_.name;
    // The name part only: a folder's separators could not pass the text key.
    d.fileName = image_.fileName;
    d.imageAcc32 = sums_.mainAcc32;
    d.fileAcc32 = image_.fileAcc32;
    d.fileCrc32 = image_.fileCrc32;
    d.blankCrc = chip_.blankCrc;
    d.imageCrc32Ti = sums_.mainCrc32Ti;
    // A count limit of -1 means the limit box is unchecked; applyProjectHeader treats any value of
    // 0 or more as checked.
    d.countLimit = controls[CheckBoxCtrl].checked ? controls[SpinEditNum].value : -1;
    d.fileLow = image_.fileLow;
    d.fileHigh = image_.fileHigh;
    // The bit layout here must match what restoreProject reads back: 0x01 is the PCSN box, 0x08
    // the data flash option, 0x10 the information-protect box (only in MSPM0 mode) and 0x20 the
    // other protect box (only outside it).
    d.flags1 = static_cast<std::uint8_t>(
        (controls[ChkBoxPCSN].checked ? 0x01 : 0) | (project_.dataFlashOption ? 0x08 : 0) |
        (chip_.mspm0Mode && controls[ChkBoxEnInfoEP].checked ? 0x10 : 0) |
        (!chip_.mspm0Mode && controls[ChkBoxEnPrtInfoEP].checked ? 0x20 : 0));
    const int display = controls[RadioGrpDSP].value;
    // The display choice is stored minus one in the two low bits: a display of 3 stores 2, and
    // loading adds 1 back. Displays 0 and 1 both store 0; on load, the setup block's display flag
    // decides between off and the first choice.
    d.flags2 = static_cast<std::uint8_t>(
        (display > 0 ? (display - 1) & 0x03 : 0) | (project_.bslOption ? 0x04 : 0) |
        (chip_.driverLoadRequest ? 0x08 : 0) | (image_.bslPresent ? 0x10 : 0) |
        (chip_.mspm0Mode ? 0x20 : 0) | (image_.nonmainFromFile ? 0x40 : 0));
    // Kept in bytes: 64 KiB gives 65536, and applyProjectHeader divides by 1024 again.
    d.mainBytes = chip_.sizeKib * 1024U;
    d.infoSize = chip_.infoSize;
    d.mainStart = chip_.mainStart;
    d.infoStart = chip_.infoStart;
    d.bslStart = chip_.bslStart;
    d.serialIncrement = static_cast<std::uint16_t>(serial_.increment);
    d.serialStart = serial_.start;
    // The index order matters: loadProject checks indices 0 and 1 against the restored image, and
    // applyProjectHeader assigns all eight back in this order.
    d.checkWords = {sums_.mainLinkCheck,    sums_.mainAcc16,    sums_.infoLinkCheck,
                    sums_.infoAcc16,        sums_.bslLinkCheck, sums_.bslAcc16,
                    sums_.nonmainLinkCheck, sums_.nonmainAcc16};
    // The buffer is zero-filled to the fixed payload size first; buildSetupBlock then fills it
    // from the job's record and its first block values.
    d.config.assign(store::kConfigPayloadSize, 0);
    link::buildSetupBlock(d.config, ops::recordValues(job_), ops::blockValues(job_, 0), random_);

    // Main is always mainBytes long, padded with 0xFF where the image buffer is shorter.
    d.main = areaBytes(image_, image::Area::Main, chip_, d.mainBytes);
    // In MSPM0 mode the info part is the data flash, cut to infoSize bytes. Otherwise it is the
    // inclusive range infoStart..infoEnd: 0x1000..0x10FF gives 256 bytes. With no segments, or an
    // end below the start, info stays empty.
    if (chip_.mspm0Mode) {
        const auto flash = image_.dataFlash();
        d.info.assign(flash.begin(),
                      flash.begin() + std::min<std::size_t>(chip_.infoSize, flash.size()));
    } else if (chip_.infoSegments > 0 && chip_.infoEnd >= chip_.infoStart) {
        d.info = areaBytes(image_, image::Area::Info, chip_,
                           std::size_t{chip_.infoEnd} - chip_.infoStart + 1);
    }
    // The BSL area travels when the chip has BSL data: restored with a project, or present in
    // the image.
    std::size_t bslBytes = chip_.bslSize;
    // When bslSize is 0, the inclusive BSL range is used instead, but only when the image holds
    // BSL data.
    if (bslBytes == 0 && image_.bslPresent && chip_.bslEnd >= chip_.bslStart) {
        bslBytes = chip_.bslEnd - chip_.bslStart + 1U;
    }
    // Only what the buffer holds travels (BSL memory always sits in the main buffer).
    const std::size_t at = image::areaPlace(image::Area::Bsl, chip_).index;
    // If the BSL index lies at or past the main buffer's end, the room is 0 and an empty BSL area
    // is saved. With the index 100 bytes before the end and 2048 BSL bytes, only 100 travel.
    const std::size_t room = at < image::kMainSize ? image::kMainSize - at : 0;
    d.bsl = areaBytes(image_, image::Area::Bsl, chip_, std::min(bslBytes, room));

    // If writing fails, this returns false without logging anything here.
    if (!writeOut(path, store::writeProject(d, random_))) {
        return false;
    }
    const std::string text = "Created Project File : " + path.string();
    model_.log.line(text);
    // In command-line mode the result is only logged, never shown to the operator.
    if (!commandLineMode_) {
        operator_.information(text);
    }
    publish(ChangeLog);
    return true;
}

// Returns -1 when the file is absent or cannot be read; otherwise it returns the store's result
// code, so PROJECT_OK means the job was replaced.
int Station::loadProject(const std::filesystem::path& path) {
    std::error_code ec;
    // The error_code overload does not throw; a failed check counts the same as a missing file.
    if (!std::filesystem::exists(path, ec)) {
        return -1;
    }
    model_.log.line(strformat("Load Orbeln Project file of \"%s\" at ", path.string().c_str()));
    std::string error;
    // Reading is capped at kMaxProjectFile; a larger or unreadable file fails with the reason in
    // error.
    const auto file = readWholeFile(path, store::kMaxProjectFile, error);
    if (!file) {
        logAndShow(error);
        publish(ChangeLog);
        return -1;
    }
    store::ProjectData d;
    std::string reason;
    int result = store::readProject(*file, d, reason);
    if (result == store::PROJECT_OK) {
        // The map is checked before any of it is applied: one the buffers cannot hold, or
        // whose fields contradict each other, makes a damaged project.
        reason = store::mapProblem(d, recordMap(d.config));
        // A map problem reuses PROJECT_BAD_SUM, so the operator sees the corrupted message and the
        // log gets the reason.
        result = reason.empty() ? result : store::PROJECT_BAD_SUM;
    }
    if (result == store::PROJECT_OK) {
        // The chip the project names must be the chip its setup describes.
        const auto entry = chip::findChip(d.chipName);
        const link::RecordValues record = link::readSetupBlock(d.config).record;
        // An unknown chip name fails the same way as a family mismatch.
        if (!entry || entry->series->family != record.target.family) {
            reason = strformat(
                "its chip \"%s\" is not the catalogue chip of family 0x%.2x "
                "its setup describes",
                d.chipName.c_str(), record.target.family);
            result = store::PROJECT_BAD_SUM;
        }
    }
    if (result == store::PROJECT_OK) {
        // A project either loads whole or changes nothing: the job before it is kept until
        // the restored image has proved itself against the project's own checksums.
        JobState before = saveJobState();
        applyProjectHeader(d);
        restoreProject(d);
        // Only the main checksums are sure to describe the saved data: the information and
        // NONMAIN ones are whatever the last check of those regions left.
        if (sums_.mainLinkCheck != d.checkWords[0] || sums_.mainAcc16 != d.checkWords[1] ||
            sums_.mainAcc32 != d.imageAcc32) {
            restoreJobState(std::move(before));
            result = store::PROJECT_BAD_SUM;
            reason =
                "its image does not match the checksums it stores; the loaded job is "
                "unchanged";
        }
    }
    if (result == store::PROJECT_OK) {
        // The job name and the CRC-32 of the file's bytes go into every unit record from now on.
        jobName_ = path.filename().string();
        jobChecksum_ = checks::crc32(*file);
        // A start number the operator had set is dropped, so the project's start is used next.
        serialStartSet_ = false;
    }
    // PROJECT_BAD_MAGIC gives the not-valid message; every other failure, including the map, chip
    // and checksum failures above, gives the corrupted message.
    const char* message = result == store::PROJECT_OK          ? store::kProjectOpened
                          : result == store::PROJECT_BAD_MAGIC ? store::kProjectNotValid
                                                               : store::kProjectCorrupted;
    model_.log.line(message);
    if (!reason.empty()) {
        model_.log.line(path.string() + ": " + reason);
    }
    if (!commandLineMode_) {
        operator_.information(message);
    }
    // Published even on failure, because a rolled-back job may still have changed the shown state.
    publish(ChangeLog | ChangeLabels | ChangeControls | ChangeImage);
    return result;
}

Station::JobState Station::saveJobState() const {
    return {chip_,
            chipSelected_,
            image_,
            sums_,
            options_,
            project_,
            serial_,
            driver_,
            fr2FileBytes_,
            outside_,
            model_.controls,
            model_.mcuNameEdit,
            model_.labelMF,
            model_.flashLabel,
            model_.labelIF,
            model_.fileLabel,
            model_.statusPanels,
            jobName_,
            jobChecksum_};
}

// Moves every field back from the snapshot, leaving s moved-from.
void Station::restoreJobState(JobState&& s) {
    chip_ = std::move(s.chip);
    chipSelected_ = s.chipSelected;
    image_ = std::move(s.image);
    sums_ = s.sums;
    options_ = s.options;
    project_ = s.project;
    serial_ = s.serial;
    driver_ = s.driver;
    fr2FileBytes_ = s.fr2FileBytes;
    outside_ = std::move(s.outside);
    model_.controls = std::move(s.controls);
    model_.mcuNameEdit = std::move(s.mcuNameEdit);
    model_.labelMF = std::move(s.labelMF);
    model_.flashLabel = std::move(s.flashLabel);
    model_.labelIF = std::move(s.labelIF);
    model_.fileLabel = std::move(s.fileLabel);
    model_.statusPanels = std::move(s.statusPanels);
    jobName_ = std::move(s.jobName);
    jobChecksum_ = s.jobChecksum;
}

// The header fields, once the whole project has been read.
void Station::applyProjectHeader(const store::ProjectData& d) {
    auto& controls = model_.controls;
    chip_.name = d.chipName;
    image_.fileName = d.fileName;
    sums_.mainAcc32 = d.imageAcc32;
    image_.fileAcc32 = d.fileAcc32;
    image_.fileCrc32 = d.fileCrc32;
    chip_.blankCrc = d.blankCrc;
    sums_.mainCrc32Ti = d.imageCrc32Ti;
    // A negative limit unchecks the box, disables the spin edit and shows 0.
    controls[CheckBoxCtrl].checked = d.countLimit >= 0;
    controls[SpinEditNum].enabled = d.countLimit >= 0;
    controls[SpinEditNum].value = d.countLimit >= 0 ? d.countLimit : 0;
    image_.fileLow = d.fileLow;
    image_.fileHigh = d.fileHigh;
    // Goes back from bytes to KiB: 65536 gives 64.
    chip_.sizeKib = static_cast<std::uint16_t>(d.mainBytes / 1024);
    chip_.infoSize = d.infoSize;
    chip_.mainStart = d.mainStart;
    chip_.infoStart = d.infoStart;
    chip_.bslStart = static_cast<std::uint16_t>(d.bslStart);
    // The increment is shown in decimal; the start is shown as eight hex digits, such as
    // 0x00001234.
    controls[GainEdit].text = strformat("%d", d.serialIncrement);
    controls[SNEdit].text = strformat("0x%.8x", d.serialStart);
    chip_.mspm0Mode = (d.flags2 & 0x20) != 0;
    sums_.mainLinkCheck = d.checkWords[0];
    sums_.mainAcc16 = d.checkWords[1];
    sums_.infoLinkCheck = d.checkWords[2];
    sums_.infoAcc16 = d.checkWords[3];
    sums_.bslLinkCheck = d.checkWords[4];
    sums_.bslAcc16 = d.checkWords[5];
    sums_.nonmainLinkCheck = d.checkWords[6];
    sums_.nonmainAcc16 = d.checkWords[7];
}

void Station::restoreProject(const store::ProjectData& d) {
    auto& controls = model_.controls;
    // Any FR2 file bytes and outside data from the previous job are cleared first.
    fr2FileBytes_.reset();
    outside_.clear();
    // The setup block is applied once before applyChip and again after it, at the later call.
    ops::restoreFromSetupBlock(job_, d.config);
    chipSelected_ = true;
    chip_.driverLoadRequest = (d.flags2 & 0x08) != 0;
    // applyChip runs only when the chip name differs from the one in the edit box.
    if (model_.mcuNameEdit != chip_.name) {
        model_.mcuNameEdit = chip_.name;
        applyChip();
    }
    model_.statusPanels[2] = d.fileName;
    // These flags are set after applyChip, so the project's values are the ones left standing.
    controls[ChkBoxPCSN].checked = (d.flags1 & 0x01) != 0;
    project_.dataFlashOption = (d.flags1 & 0x08) != 0;
    project_.bslOption = (d.flags2 & 0x04) != 0;
    chip_.driverLoadRequest = (d.flags2 & 0x08) != 0;
    image_.bslPresent = (d.flags2 & 0x10) != 0;
    chip_.mspm0Mode = (d.flags2 & 0x20) != 0;
    image_.nonmainFromFile = (d.flags2 & 0x40) != 0;
    // Apply chip ran its range rules over the restored map: the project's map wins.
    const bool displayOn = ops::restoreFromSetupBlock(job_, d.config);

    putArea(image_, image::Area::Main, chip_, d.main);
    // In MSPM0 mode info fills the data flash, cut to the data flash's size.
    if (chip_.mspm0Mode) {
        std::copy_n(d.info.begin(), std::min(d.info.size(), image_.dataFlash().size()),
                    image_.dataFlash().begin());
    } else {
        if (!d.info.empty()) {
            // The info end follows the saved length: a start of 0x1800 with 512 bytes gives
            // 0x19FF. An empty info area leaves the end as it was.
            chip_.infoEnd = chip_.infoStart + static_cast<std::uint32_t>(d.info.size()) - 1;
        }
        putArea(image_, image::Area::Info, chip_, d.info);
    }
    putArea(image_, image::Area::Bsl, chip_, d.bsl);
    // The checks below then run over the restored image.
    image_.fileLoaded = true;
    checkMain();
    if (chip_.mspm0Mode) {
        checkNonmain();
    } else {
        checkInfo();
    }
    // BSL is checked only for families 0x80 through 0x9F.
    if (chip_.family >= 0x80 && chip_.family <= 0x9F) {
        checkBsl();
    }

    // The display is off unless the setup block turned it on; otherwise the stored two bits plus
    // one give the choice.
    options_.checksumDisplay = displayOn ? (d.flags2 & 0x03) + 1 : 0;
    // The restored lock state is true only when every byte of the lock range equals kFr2LockByte.
    const auto lock = image_.main().subspan(chip::kFr2LockAddress, chip::kFr2LockSize);
    chip::restoreOptionControls(controls, chip_, options_,
                                {image_.nonmain()[4], image_.nonmain()[5],
                                 std::all_of(lock.begin(), lock.end(), [](std::uint8_t b) {
                                     return b == chip::kFr2LockByte;
                                 })});
    if (!chip_.mspm0Mode) {
        // Outside MSPM0 mode the project flag can only turn this box on, never off; in MSPM0 mode
        // it is set exactly.
        controls[ChkBoxEnPrtInfoEP].checked =
            controls[ChkBoxEnPrtInfoEP].checked || (d.flags1 & 0x20) != 0;
    } else {
        controls[ChkBoxEnInfoEP].checked = (d.flags1 & 0x10) != 0;
    }
    // The serial-number tab.
    controls[CheckBoxSN].checked = serial_.mode != 0;
    controls[CheckBox8B].checked = serial_.length > 4;
    controls[SNEditH].text = strformat("0x%.8x", serial_.high);
    controls[AddrEdit].text = strformat("0x%.8x", serial_.address);
    ops::clickSerialOn(controls);
}

}  // namespace gf
