// Whole-file reading and safe whole-file writing. Errors name the file and the system's
// reason, ready for the operator.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace gf {

// Reads at most `maxBytes` of a file. On failure returns nothing and sets `error`
// ("<path>: No such file or directory").
std::optional<std::vector<std::uint8_t>> readFile(const std::filesystem::path& path,
                                                  std::size_t maxBytes, std::string& error);

// The size of a file, or nothing when it cannot be asked.
std::optional<std::uintmax_t> fileSize(const std::filesystem::path& path);

// Writes a file so that it is either wholly the new content or still the old file: the bytes
// go to a temporary file in the same folder, are flushed to disk, and the temporary file is
// renamed over the target. Returns an empty string on success, else the reason with the path.
std::string writeFileAtomically(const std::filesystem::path& path,
                                std::span<const std::uint8_t> bytes);
std::string writeFileAtomically(const std::filesystem::path& path, std::string_view text);

}  // namespace gf
