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
    // Maps at most `maxBytes` of the file; files that cannot be mapped (pipes, devices,
    // empty files) are read instead. On failure ok() is false and error() says why.
    MappedFile(const std::filesystem::path& path, std::size_t maxBytes);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    std::span<const std::uint8_t> bytes() const { return bytes_; }

  private:
    void* map_ = nullptr;
    std::size_t mapSize_ = 0;
    std::vector<std::uint8_t> copy_;
    std::span<const std::uint8_t> bytes_;
    std::string error_;
};

}  // namespace gf
