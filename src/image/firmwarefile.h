// A firmware file from disk into the image: which reader takes it (by extension, else by
// content), how large it may be, and the checks the window reports for it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "image/readers.h"

namespace gf::image {

enum class FileFormat { Unknown, Binary, IntelHex, Srecord, TiTxt, Elf };

// Text and ELF firmware larger than this is refused: the largest image (2 MiB) as TI-TXT is
// about 6.5 MiB and as Intel HEX 6 MiB, and an ELF with debugging sections some tens of MiB.
inline constexpr std::size_t kMaxFirmwareFile = 64 * 1024 * 1024;

// The format an extension names (case-insensitive), or Unknown.
FileFormat formatByExtension(const std::filesystem::path& path);
// The format a file's first bytes show (ELF magic, or the first character of the first
// non-blank line), or Unknown.
FileFormat formatByContent(std::span<const std::uint8_t> bytes);

struct FirmwareFile {
    FileFormat format = FileFormat::Unknown;  // Unknown: no reader takes the file
    ReadResult read;
    std::uint32_t crc32 = 0;  // CRC-32 of the file's first 1 MiB
    std::string error;        // the file was not read (names it and says why)
};

// Reads a regular firmware file into the image by the chip's map. Binary takes the first
// 1 MiB and reports its range from the chip's main start; the other formats are refused
// whole above kMaxFirmwareFile. The image is not blanked first.
FirmwareFile loadFirmwareFile(const std::filesystem::path& path, ImageBuffers& image,
                              const chip::ChipDescriptor& chip, const LineQuestion& ask);

}  // namespace gf::image
