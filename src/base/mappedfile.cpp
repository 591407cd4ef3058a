/*
 * Gives a read-only view of a file's first bytes. The view comes from a private mapping, or from a
 * copy in copy_ when the file is empty or mapping fails. bytes_ points at whichever holds them.
 * The descriptor is closed once mapped, which leaves the mapping in place. Copying is deleted, so
 * the span into copy_ stays with its object.
 */
#include "base/mappedfile.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

#include "base/fileio.h"

namespace gf {

MappedFile::MappedFile(const std::filesystem::path& path, std::size_t maxBytes, Oversize oversize) {
    const int fd = openRegularFile(path, fileSize_, error_);
    if (fd < 0) {
        return;
    }
    if (oversize == Oversize::Refuse && fileSize_ > maxBytes) {
        ::close(fd);
        error_ = tooLarge(path, fileSize_, maxBytes);
        return;
    }
    const std::size_t size =
        static_cast<std::size_t>(std::min<std::uintmax_t>(maxBytes, fileSize_));
    if (size > 0) {
        void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        if (map != MAP_FAILED) {
            ::close(fd);
            map_ = map;
            mapSize_ = size;
            bytes_ = {static_cast<const std::uint8_t*>(map), size};
            return;
        }
    }
    ::close(fd);
    // The fallback opens the file again by path. With Refuse, a file that grew past the limit
    // since it was measured is still rejected.
    auto read = oversize == Oversize::Refuse ? readWholeFile(path, maxBytes, error_)
                                             : readFile(path, maxBytes, error_);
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
