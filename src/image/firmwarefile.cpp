/*
 * Loads a firmware file into the image: it picks the format from the extension, or else from the
 * first bytes, maps the file, takes a CRC-32 over at most kMaxRawFile bytes, and hands the bytes
 * to that format's reader. readAs is the single dispatch point; for binaries it also rebuilds the
 * address ranges and low/high from where the bytes land under the chip's main-area mapping.
 * Mapping and reading errors come back in FirmwareFile::error, a read error prefixed with the
 * path.
 */
#include "image/firmwarefile.h"

#include <array>
#include <cctype>
#include <cstring>
#include <string_view>
#include <utility>

#include "base/checks.h"
#include "base/mappedfile.h"

namespace gf::image {

namespace {

// Extensions are matched after upper-casing, so entries must be upper case; .hex and .Hex both
// match ".HEX".
constexpr std::array<std::pair<std::string_view, FileFormat>, 12> kExtensions{{
    {".BIN", FileFormat::Binary},
    {".HEX", FileFormat::IntelHex},
    {".A43", FileFormat::IntelHex},
    {".IHEX", FileFormat::IntelHex},
    {".MOT", FileFormat::Srecord},
    {".S19", FileFormat::Srecord},
    {".S28", FileFormat::Srecord},
    {".S37", FileFormat::Srecord},
    {".SREC", FileFormat::Srecord},
    {".TXT", FileFormat::TiTxt},
    {".OUT", FileFormat::Elf},
    {".ELF", FileFormat::Elf},
}};

ReadResult readAs(FileFormat format, std::span<const std::uint8_t> bytes, ImageBuffers& image,
                  const chip::ChipDescriptor& chip, const LineQuestion& ask) {
    switch (format) {
        case FileFormat::Binary: {
            ReadResult r = readBinary(bytes, image);
            // An MSP430 binary is the address space from 0 and an MSPM0 one main flash from
            // its start: where its bytes land is what the outside check must see. Erased
            // bytes are left out, so an image saved whole still loads clean.
            const AreaPlace main = areaPlace(Area::Main, chip);
            // The scan stops at kMaxRawFile, the same cap the mapping uses for binaries.
            const std::size_t size = std::min(bytes.size(), kMaxRawFile);
            for (std::size_t i = 0; i < size; ++i) {
                if (bytes[i] != 0xFF) {
                    // Each non-erased byte adds a one-byte range at the address its buffer index
                    // stands for.
                    r.addRange(main.addressOf(i), 1);
                }
            }
            // The reported range is where the bytes sit, which for MSP430 is from address 0.
            if (r.low <= r.high) {
                // low becomes the address of index 0 rather than the first non-erased byte, and
                // high, a buffer index, becomes an address: unchanged on MSP430, offset by the
                // main start on MSPM0.
                r.low = static_cast<std::uint32_t>(main.addressOf(0));
                r.high = static_cast<std::uint32_t>(main.addressOf(r.high));
            }
            return r;
        }
        case FileFormat::IntelHex:
            return readIntelHex(bytes, image, chip, ask);
        case FileFormat::Srecord:
            return readSrecord(bytes, image, chip, 0, ask);
        case FileFormat::TiTxt:
            return chip.isMspm0() ? readTiTxtMspm0(bytes, image, chip, ask)
                                  : readTiTxtMsp430(bytes, image, ask);
        case FileFormat::Elf:
            return readElf(bytes, image, chip);
        case FileFormat::Unknown:
            break;
    }
    // An unknown format yields an empty ReadResult with no error, so loadFirmwareFile reports no
    // error for it either.
    return {};
}

}  // namespace

FileFormat formatByExtension(const std::filesystem::path& path) {
    // The extension includes its dot, matching the table's entries.
    std::string ext = path.extension().string();
    for (char& c : ext) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    for (const auto& [name, format] : kExtensions) {
        if (ext == name) {
            return format;
        }
    }
    return FileFormat::Unknown;
}

FileFormat formatByContent(std::span<const std::uint8_t> bytes) {
    // The magic is split into two literals because "\x7fELF" would read E and F as more hex digits
    // of the escape. ELF is tested before the text formats.
    if (bytes.size() >= 4 && std::memcmp(bytes.data(),
                                         "\x7f"
                                         "ELF",
                                         4) == 0) {
        return FileFormat::Elf;
    }
    std::size_t i = 0;
    // Leading whitespace is skipped; an empty or all-whitespace file is Unknown.
    while (i < bytes.size() &&
           (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n')) {
        ++i;
    }
    if (i >= bytes.size()) {
        return FileFormat::Unknown;
    }
    if (bytes[i] == ':') {
        return FileFormat::IntelHex;
    }
    if (bytes[i] == 'S' && i + 1 < bytes.size() && bytes[i + 1] >= '0' && bytes[i + 1] <= '9') {
        return FileFormat::Srecord;
    }
    if (bytes[i] == '@') {
        return FileFormat::TiTxt;
    }
    return FileFormat::Unknown;
}

FirmwareFile loadFirmwareFile(const std::filesystem::path& path, ImageBuffers& image,
                              const chip::ChipDescriptor& chip, const LineQuestion& ask) {
    FirmwareFile result;
    const FileFormat byName = formatByExtension(path);
    // Binary takes only the first 1 MiB, so a longer file costs nothing and is not refused.
    const bool binary = byName == FileFormat::Binary;
    const MappedFile file(path, binary ? kMaxRawFile : kMaxFirmwareFile,
                          binary ? MappedFile::Oversize::Truncate : MappedFile::Oversize::Refuse);
    if (!file.ok()) {
        result.error = file.error();
        return result;
    }
    const std::span<const std::uint8_t> bytes = file.bytes();
    // A known extension wins over the content, so a .TXT file holding Intel HEX is still read as
    // TI-TXT.
    result.format = byName != FileFormat::Unknown ? byName : formatByContent(bytes);
    // The CRC covers at most the first kMaxRawFile mapped bytes, whatever the format.
    result.crc32 = checks::crc32(bytes.first(std::min(bytes.size(), kMaxRawFile)));
    result.read = readAs(result.format, bytes, image, chip, ask);
    if (!result.read.error.empty()) {
        result.error = path.string() + ": " + result.read.error;
    }
    return result;
}

}  // namespace gf::image
