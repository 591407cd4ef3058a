// The station's file commands: loading firmware, saving the image, BSL and NONMAIN regions.
#include <algorithm>
#include <cctype>

#include "app/station.h"
#include "base/checks.h"
#include "base/fileio.h"
#include "base/mappedfile.h"
#include "base/strformat.h"
#include "chip/rules.h"
#include "image/firmwarefile.h"
#include "image/writers.h"

namespace gf {

namespace {

// Used both as the file label and in the shown and logged message by invalidFormat, and as the
// label alone when a BSL region file has a wrong extension.
constexpr const char* kInvalidFormat = "无效的文件格式!";

// The extension keeps its dot, so callers compare against ".BIN" and ".TXT". A path without an
// extension gives an empty string. The cast through unsigned char keeps toupper defined for bytes
// above 127.
std::string upperExtension(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return ext;
}

// A view over the string's own characters, not a copy. It is valid only while the string lives,
// which holds below because the temporaries from tiTxtImage and tiTxtBsl last until writeOut
// returns.
std::span<const std::uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The chip's BSL area as its range rules give it. A BSL region file may move the BSL range
// within it (and the range a previous file left does not narrow the next one), never past it.
std::optional<image::AddressRange> bslArea(const chip::ChipDescriptor& chip) {
    // A copy, so applying the range rules leaves the station's own chip untouched. An MSPM0
    // descriptor is used as it stands.
    chip::ChipDescriptor rules = chip;
    if (!rules.mspm0Mode) {
        chip::applyRanges(rules);
    }
    return image::areaRange(image::Area::Bsl, rules);
}

// A region file's bytes at consecutive target addresses, stored only where they fall inside
// `area`; what lies outside is counted and the stored addresses are widened.
class AreaStore {
  public:
    AreaStore(std::span<std::uint8_t> main, std::optional<image::AddressRange> area)
        : main_(main), area_(area) {}

    // Clips [address, address + size) to the area and copies what is left. Example: area
    // 0x1000-0x17FF, 0x20 bytes put at 0x0FF0: first becomes 0x1000 and last 0x1010. That gives 16
    // bytes dropped, 16 copied to 0x1000-0x100F, and stored widened to cover them.
    void put(std::uint64_t address, std::span<const std::uint8_t> bytes) {
        std::uint64_t first = address;
        std::uint64_t last = address + bytes.size();  // one past, until clipped
        if (area_) {
            first = std::max<std::uint64_t>(first, area_->first);
            last = std::min<std::uint64_t>(last, std::uint64_t{area_->last} + 1);
        }
        // Without an area every byte is dropped. first >= last means the bytes lie wholly before
        // or after the area, or the span is empty, which adds nothing.
        if (!area_ || first >= last) {
            dropped += bytes.size();
            return;
        }
        dropped += bytes.size() - (last - first);
        // main_ is indexed by target address: the byte for address first lands at main_[first].
        std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(first - address),
                  bytes.begin() + static_cast<std::ptrdiff_t>(last - address),
                  main_.begin() + static_cast<std::ptrdiff_t>(first));
        const image::AddressRange run{static_cast<std::uint32_t>(first),
                                      static_cast<std::uint32_t>(last - 1)};
        // stored is a single range from the lowest to the highest stored address, so a gap between
        // two separate puts lies inside it.
        stored = stored ? image::AddressRange{std::min(stored->first, run.first),
                                              std::max(stored->last, run.last)}
                        : run;
    }

    // Stays empty until some byte lands inside the area; callers use that to decide whether the
    // chip's BSL range moves.
    std::optional<image::AddressRange> stored;
    // Summed over every put; loadBslRegion adds the reader's own dropped count to it.
    std::uint64_t dropped = 0;

  private:
    std::span<std::uint8_t> main_;
    // Empty when the chip has no such area, and then put stores nothing.
    std::optional<image::AddressRange> area_;
};

// The checks and views of an area whose bytes changed.
void recheck(Station& station, image::Area area) {
    // Info runs the NONMAIN check on MSPM0 chips and the information check otherwise, as
    // infoEdited does.
    switch (area) {
        case image::Area::Main:
            station.checkMain();
            break;
        case image::Area::Info:
            if (station.chip().isMspm0()) {
                station.checkNonmain();
            } else {
                station.checkInfo();
            }
            break;
        case image::Area::Bsl:
            station.checkBsl();
            break;
    }
}

}  // namespace

void Station::invalidFormat() {
    model_.fileLabel = kInvalidFormat;
    logAndShow(kInvalidFormat);
}

// "N bytes of FILE lie outside CHIP: 0x..-0x.., ..." with the first ranges named.
std::string Station::outsideText(const std::string& file) const {
    // The total is kept in 64 bits and cast for %llu. Example: ranges of 16, 256 and 4 bytes give
    // "276 bytes of ...".
    std::uint64_t bytes = 0;
    for (const image::AddressRange& r : outside_) {
        bytes += r.size();
    }
    std::string text = strformat(
        "%llu bytes of \"%s\" lie outside %s's memory and would not be "
        "programmed:",
        static_cast<unsigned long long>(bytes), file.c_str(), chip_.name.c_str());
    // With nine outside ranges, six are listed and the text ends with " and 3 more ranges".
    constexpr std::size_t kShown = 6;
    for (std::size_t i = 0; i < outside_.size() && i < kShown; ++i) {
        text += strformat(" 0x%.6x-0x%.6x", outside_[i].first, outside_[i].last);
    }
    if (outside_.size() > kShown) {
        text += strformat(" and %zu more ranges", outside_.size() - kShown);
    }
    return text;
}

bool Station::loadFirmware(const std::filesystem::path& path) {
    outside_.clear();
    // On MSPM0 the NONMAIN bytes are kept and only marked as not from a file. On other chips that
    // buffer is blanked together with the main one.
    if (chip_.isMspm0()) {
        image_.nonmainFromFile = false;
    }
    image_.blankMain();
    if (!chip_.isMspm0()) {
        image_.blankNonmain();
    }
    fr2FileBytes_.reset();
    image_.bslPresent = false;
    // Set before the read and cleared again on a read error or an unknown format. Every later
    // report and check is gated on it.
    image_.fileLoaded = true;
    model_.log.line("Load File of \"" + path.string() + "\".");
    image_.fileName = path.filename().string();
    model_.statusPanels[2] = path.string();
    image_.fileAcc32 = 0;
    lastRead_ = {};

    // Called for each bad line the reader reports; the operator's answer is handed back to
    // loadFirmwareFile.
    const image::LineQuestion ask = [this](int line, int status) {
        return operator_.confirm(strformat("Line %d Data Error : %d.", line, status));
    };
    const image::FirmwareFile file = image::loadFirmwareFile(path, image_, chip_, ask);
    if (!file.error.empty()) {
        // The image was blanked: it must not pass for a loaded one.
        image_.fileLoaded = false;
        logAndShow(file.error);
        publish(ChangeLog | ChangeLabels | ChangeImage);
        return false;
    }
    // An unknown format is not an error return. The read results below are still copied and the
    // change is published, but the outside, end-record and blank reports and the checks are
    // skipped.
    if (file.format == image::FileFormat::Unknown) {
        image_.fileLoaded = false;
        invalidFormat();
    }
    lastRead_ = file.read;
    image_.fileAcc32 = lastRead_.acc32;
    image_.fileLow = lastRead_.low;
    image_.fileHigh = lastRead_.high;
    image_.fileCrc32 = file.crc32;
    jobName_ = chip_.name + " " + image_.fileName;
    jobChecksum_ = file.crc32;
    serialStartSet_ = false;
    // The file's ranges the chip cannot hold; outsideAccepted asks about these before download and
    // program.
    outside_ = image::outsideChip(lastRead_.ranges, chip_);
    if (image_.fileLoaded && !outside_.empty()) {
        model_.log.line(outsideText(path.filename().string()));
    }
    // Every Intel HEX file ends with its end record: one without it may have been cut short.
    if (image_.fileLoaded && file.format == image::FileFormat::IntelHex && !lastRead_.endRecord &&
        !lastRead_.noData()) {
        model_.log.line(strformat("\"%s\" has no end record: the file may have been cut short.",
                                  path.string().c_str()));
    }
    if (image_.fileLoaded && lastRead_.noData()) {
        model_.log.line(
            strformat("\"%s\" holds no data: the image is blank.", path.string().c_str()));
    }
    // Not gated on fileLoaded, so bytes the reader dropped are reported even for an unknown
    // format.
    if (lastRead_.droppedBytes > 0) {
        model_.log.line(
            strformat("%zu bytes of \"%s\" lie outside the chip's memory and were not loaded",
                      lastRead_.droppedBytes, path.string().c_str()));
    }

    if (image_.fileLoaded) {
        model_.log.plain("");
        model_.log.plain(
            strformat("> 目标文件首地址空间 = 0x%.6x - 0x%.6x.", image_.fileLow, image_.fileHigh));
        model_.log.plain(strformat("> 目标文件 CRC32 AccChkSum = 0x%.8x", image_.fileCrc32));
        model_.log.plain(strformat("> 目标文件 ACC32 AccChkSum = 0x%.8x", image_.fileAcc32));
        checkMain();
        if (chip_.isMspm0()) {
            checkNonmain();
        } else {
            checkInfo();
        }
        if (chip_.family >= 0x80 && chip_.family <= 0x9F) {
            checkBsl();
        }
        model_.activePage = 0;
    }
    publish(ChangeLog | ChangeLabels | ChangeImage | ChangeControls);
    // False both after a read error and after an unknown format.
    return image_.fileLoaded;
}

// Errors are logged and shown here, so callers only decide whether to report the file as saved.
bool Station::writeOut(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    const std::string error = writeFileAtomically(path, bytes);
    if (!error.empty()) {
        logAndShow(error);
        publish(ChangeLog);
        return false;
    }
    return true;
}

void Station::showSaved(const std::filesystem::path& path) {
    operator_.information(strformat("File of %s has been saved!", path.string().c_str()));
}

bool Station::saveImage(const std::filesystem::path& path, bool binary) {
    const bool ok = binary ? writeOut(path, image::binaryImage(image_, chip_))
                           : writeOut(path, bytesOf(image::tiTxtImage(image_, chip_)));
    if (ok) {
        showSaved(path);
    }
    return ok;
}

bool Station::saveBslRegion(const std::filesystem::path& path, bool binary) {
    model_.log.line("Save data to  File of \"" + path.string() + "\".");
    bool ok = false;
    if (binary) {
        // A chip without a BSL range gets a file with no bytes rather than a failure.
        const auto range = image::areaRange(image::Area::Bsl, chip_);
        ok = writeOut(path, range ? image_.bytes(image::areaPlace(image::Area::Bsl, chip_))
                                  : std::span<const std::uint8_t>{});
    } else {
        ok = writeOut(path, bytesOf(image::tiTxtBsl(image_, chip_)));
    }
    if (ok) {
        showSaved(path);
    }
    publish(ChangeLog);
    return ok;
}

void Station::loadBslRegion(const std::filesystem::path& path) {
    model_.log.line("Load File of \"" + path.string() + "\".");
    const std::string ext = upperExtension(path);
    // Any other extension only sets the label; unlike invalidFormat, no message is shown.
    if (ext != ".BIN" && ext != ".TXT") {
        model_.fileLabel = kInvalidFormat;
        publish(ChangeLog | ChangeLabels);
        return;
    }
    std::string error;
    const auto raw = readFile(path, image::kMaxRawFile, error);
    if (!raw) {
        logAndShow(error);
        publish(ChangeLog);
        return;
    }
    // Taken from the chip's range rules, not from the bslStart and bslEnd a previous file stored.
    // Each load may move the range anywhere inside the area.
    const std::optional<image::AddressRange> area = bslArea(chip_);
    AreaStore bsl(image_.main(), area);
    if (ext == ".BIN") {
        // A binary file carries no addresses: its first byte goes to the BSL line address and the
        // rest follow. Only bslEnd moves here; bslStart stays as it was.
        bsl.put(image::areaPlace(image::Area::Bsl, chip_).lineAddress(), *raw);
        if (bsl.stored) {
            // The range ends where the loaded data ends.
            chip_.bslEnd = static_cast<std::uint16_t>(bsl.stored->last);
        }
    } else {
        // The file is read aside: only what lies in the BSL area reaches the image.
        image::ImageBuffers aside;
        // Read into separate buffers, so bytes outside the BSL area never touch the image.
        const image::ReadResult r = image::readTiTxtMsp430(*raw, aside);
        for (const image::AddressRange& run : r.ranges) {
            // Only the part of a run inside the main buffer can be taken from aside. Example: a
            // run of 32 bytes starting 16 below kMainSize yields 16 bytes. A run at or above
            // kMainSize gives an empty span.
            const std::uint64_t inBuffer =
                run.first < image::kMainSize
                    ? std::min<std::uint64_t>(run.size(), image::kMainSize - run.first)
                    : 0;
            bsl.put(run.first,
                    aside.main().subspan(run.first < image::kMainSize ? run.first : 0, inBuffer));
        }
        bsl.dropped += r.droppedBytes;  // what had no place in the image at all
        if (bsl.stored) {
            chip_.bslStart = static_cast<std::uint16_t>(bsl.stored->first);
            chip_.bslEnd = static_cast<std::uint16_t>(bsl.stored->last);
        }
    }
    if (bsl.dropped > 0) {
        model_.log.line(
            area ? strformat("%ju bytes of \"%s\" lie outside the BSL area 0x%.4x-0x%.4x and "
                             "were not loaded",
                             static_cast<std::uintmax_t>(bsl.dropped), path.string().c_str(),
                             area->first, area->last)
                 : strformat("%ju bytes of \"%s\" were not loaded: the chip has no BSL area",
                             static_cast<std::uintmax_t>(bsl.dropped), path.string().c_str()));
    }
    // Runs even when nothing was stored. Other areas the stored range overlaps are rechecked
    // afterwards, skipping the BSL one just done.
    checkBsl();
    if (bsl.stored) {
        for (const image::Area touched : image::areasTouched(*bsl.stored, chip_)) {
            if (touched != image::Area::Bsl) {
                recheck(*this, touched);
            }
        }
    }
    publish(ChangeLog | ChangeImage);
}

bool Station::saveNonmainRegion(const std::filesystem::path& path) {
    const bool ok = writeOut(path, image::nonmainRegion(image_, chip_));
    if (ok) {
        showSaved(path);
    }
    return ok;
}

void Station::loadNonmainRegion(const std::filesystem::path& path) {
    // Chips other than MSPM0 are refused before the file is opened.
    const auto area = chip_.isMspm0() ? image::areaRange(image::Area::Info, chip_) : std::nullopt;
    if (!area) {
        model_.log.line(strformat("\"%s\" is not loaded: the chip has no NONMAIN area.",
                                  path.string().c_str()));
        publish(ChangeLog);
        return;
    }
    std::string error;
    // Only what fits is read; a longer file is measured for the report, not loaded whole.
    const auto raw = readFile(path, static_cast<std::size_t>(area->size()), error);
    if (!raw) {
        logAndShow(error);
        publish(ChangeLog);
        return;
    }
    const std::size_t n = raw->size();
    // The bytes go to the start of NONMAIN; a shorter file leaves the rest of the buffer as it
    // was.
    std::copy_n(raw->begin(), n, image_.nonmain().begin());
    // Measures the file on disk. Example: a 96-byte file for a 64-byte area loads 64 bytes and
    // reports 32 beyond it.
    if (const auto size = fileSize(path); size && *size > n) {
        model_.log.line(
            strformat("\"%s\" holds %ju bytes; the %ju beyond the NONMAIN area were not loaded",
                      path.string().c_str(), *size, *size - n));
    }
    checkNonmain();
    publish(ChangeLog | ChangeImage);
}

}  // namespace gf
