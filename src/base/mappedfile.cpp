#include "base/mappedfile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "base/fileio.h"

namespace gf {

MappedFile::MappedFile(const std::filesystem::path& path, std::size_t maxBytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        const std::size_t size = std::min(maxBytes, static_cast<std::size_t>(st.st_size));
        void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        if (map != MAP_FAILED) {
            ::close(fd);
            map_ = map;
            mapSize_ = size;
            bytes_ = {static_cast<const std::uint8_t*>(map), size};
            return;
        }
    }
    if (fd >= 0) {
        ::close(fd);
    }
    auto read = readFile(path, maxBytes, error_);
    if (read) {
        copy_ = std::move(*read);
        bytes_ = copy_;
    }
}

MappedFile::~MappedFile() {
    if (map_ != nullptr) {
        ::munmap(map_, mapSize_);
    }
}

}  // namespace gf
