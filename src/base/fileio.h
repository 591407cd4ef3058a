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

// Opens a file for reading only when it is a regular file: a FIFO, a device or a folder is
// refused at once instead of blocking or streaming for ever. Returns the descriptor (close
// it) and its size, or -1 with `error` naming the file and the reason.
int openRegularFile(const std::filesystem::path& path, std::uintmax_t& size, std::string& error);

// Reads at most `maxBytes` of a regular file; the rest is left unread. On failure returns
// nothing and sets `error` ("<path>: No such file or directory").
std::optional<std::vector<std::uint8_t>> readFile(const std::filesystem::path& path,
                                                  std::size_t maxBytes, std::string& error);

// Reads a whole regular file, refusing one larger than `limit` bytes (the error names the
// file, its size and the limit).
std::optional<std::vector<std::uint8_t>> readWholeFile(const std::filesystem::path& path,
                                                       std::size_t limit, std::string& error);

// The message for a file refused for its size.
std::string tooLarge(const std::filesystem::path& path, std::uintmax_t size, std::size_t limit);

// The size of a file, or nothing when it cannot be asked.
std::optional<std::uintmax_t> fileSize(const std::filesystem::path& path);

// Writes a file so that it is either wholly the new content or still the old file: the bytes
// go to a temporary file in the same folder, are flushed to disk, and the temporary file is
// renamed over the target. A symbolic link is written through (its target is replaced, the
// link stays); a target that exists and is not a regular file (a device, a FIFO, a folder)
// is refused. Exceeding the file-size limit is an ordinary error (EFBIG), not the end of the
// process. Returns an empty string on success, else the reason with the path.
std::string writeFileAtomically(const std::filesystem::path& path,
                                std::span<const std::uint8_t> bytes);
std::string writeFileAtomically(const std::filesystem::path& path, std::string_view text);

// Removes the temporary files that writes of files named `prefix`... in `folder` left behind
// when the process died before renaming them. Returns the names removed.
std::vector<std::string> removeLeftTemporaries(const std::filesystem::path& folder,
                                               std::string_view prefix);

}  // namespace gf
