// A file's bytes mapped read-only into memory: large firmware files are parsed in place,
// without copying them into a buffer first.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace gf {

class MappedFile {
  public:
    // What becomes of a file longer than the limit: only its first bytes are taken, or it
    // is refused whole.
    enum class Oversize { Truncate, Refuse };

    // Maps at most `maxBytes` of a regular file (a FIFO, device or folder is refused at once);
    // a file that cannot be mapped is read instead. On failure ok() is false and error()
    // names the file and says why.
    MappedFile(const std::filesystem::path& path, std::size_t maxBytes,
               Oversize oversize = Oversize::Truncate);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    std::span<const std::uint8_t> bytes() const { return bytes_; }
    // The file's size when it was opened, beyond what was taken when truncated.
    std::uintmax_t fileSize() const { return fileSize_; }

  private:
    void* map_ = nullptr;
    std::size_t mapSize_ = 0;
    std::uintmax_t fileSize_ = 0;
    std::vector<std::uint8_t> copy_;
    std::span<const std::uint8_t> bytes_;
    std::string error_;
};

}  // namespace gf
