// The station's file commands: loading firmware, saving the image, BSL and NONMAIN regions.
#include <algorithm>
#include <cctype>

#include "app/station.h"
#include "base/checks.h"
#include "base/fileio.h"
#include "base/mappedfile.h"
#include "base/strformat.h"
#include "image/firmwarefile.h"
#include "image/writers.h"

namespace gf {

namespace {

constexpr const char* kInvalidFormat = "无效的文件格式!";

std::string upperExtension(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return ext;
}

std::span<const std::uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

void Station::invalidFormat() {
    model_.fileLabel = kInvalidFormat;
    logAndShow(kInvalidFormat);
}

bool Station::loadFirmware(const std::filesystem::path& path) {
    if (chip_.isMspm0()) {
        image_.nonmainFromFile = false;
    }
    image_.blankMain();
    if (!chip_.isMspm0()) {
        image_.blankNonmain();
    }
    fr2FileBytes_.reset();
    image_.bslPresent = false;
    image_.fileLoaded = true;
    model_.log.line("Load File of \"" + path.string() + "\".");
    image_.fileName = path.filename().string();
    model_.statusPanels[2] = path.string();
    image_.fileAcc32 = 0;
    lastRead_ = {};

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
    if (file.format == image::FileFormat::Unknown) {
        image_.fileLoaded = false;
        invalidFormat();
    }
    lastRead_ = file.read;
    image_.fileAcc32 = lastRead_.acc32;
    image_.fileLow = lastRead_.low;
    image_.fileHigh = lastRead_.high;
    image_.fileCrc32 = file.crc32;
    if (image_.fileLoaded && lastRead_.noData()) {
        model_.log.line(
            strformat("\"%s\" holds no data: the image is blank.", path.string().c_str()));
    }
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
    return image_.fileLoaded;
}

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
        const auto main = image_.main();
        const std::size_t start = std::min<std::size_t>(chip_.bslStart, main.size());
        const std::size_t end =
            chip_.bslEnd >= chip_.bslStart ? std::size_t{chip_.bslEnd} + 1 : start;
        ok = writeOut(path, main.subspan(start, std::min(end, main.size()) - start));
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
    if (ext == ".BIN") {
        const std::size_t start = chip_.bslStart & ~std::size_t{0xF};
        const std::size_t n = std::min(raw->size(), image::kMainSize - start);
        std::copy_n(raw->begin(), n, image_.main().begin() + static_cast<std::ptrdiff_t>(start));
        if (n > 0) {
            // The range ends where the loaded data ends (kept within the 16-bit BSL field).
            chip_.bslEnd = static_cast<std::uint16_t>(std::min<std::size_t>(start + n - 1, 0xFFFF));
        }
    } else {
        const image::ReadResult r = image::readTiTxtMsp430(*raw, image_);
        chip_.bslStart = static_cast<std::uint16_t>(r.low);
        chip_.bslEnd = static_cast<std::uint16_t>(r.high);
    }
    checkBsl();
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
    std::string error;
    // Only what fits is read; a longer file is measured for the report, not loaded whole.
    const auto raw = readFile(path, image::kNonmainSize, error);
    if (!raw) {
        logAndShow(error);
        publish(ChangeLog);
        return;
    }
    const std::size_t n = raw->size();
    std::copy_n(raw->begin(), n, image_.nonmain().begin());
    if (const auto size = fileSize(path); size && *size > n) {
        model_.log.line(
            strformat("\"%s\" holds %ju bytes; the %ju beyond the NONMAIN area were not loaded",
                      path.string().c_str(), *size, *size - n));
    }
    checkNonmain();
    publish(ChangeLog | ChangeImage);
}

}  // namespace gf
