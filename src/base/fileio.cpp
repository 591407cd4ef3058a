#include "base/fileio.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace gf {

namespace {

std::string reason(const std::filesystem::path& path, int err) {
    return path.string() + ": " + std::strerror(err);
}

std::string notRegular(const std::filesystem::path& path, mode_t mode) {
    if (S_ISDIR(mode)) {
        return reason(path, EISDIR);
    }
    return path.string() + ": not a regular file";
}

// Reads from an open regular file of `size` bytes until end of file or `maxBytes`; one
// allocation unless the file grew since it was measured.
std::optional<std::vector<std::uint8_t>> readOpen(int fd, std::uintmax_t size, std::size_t maxBytes,
                                                  const std::filesystem::path& path,
                                                  std::string& error) {
    std::vector<std::uint8_t> bytes(
        static_cast<std::size_t>(std::min<std::uintmax_t>(maxBytes, size)));
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (bytes.size() >= maxBytes) {
                break;
            }
            // Probe for growth with a small step rather than doubling a large buffer.
            bytes.resize(std::min(maxBytes, filled + 4096));
        }
        const ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            error = reason(path, errno);
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        filled += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.resize(filled);
    return bytes;
}

// Where a write to `path` must go: symbolic links followed to the file they name (which may
// not exist yet). Refuses a target that exists and is no regular file; `mode` receives the
// permission bits of an existing target, which the new content keeps.
std::optional<std::filesystem::path> writeTarget(const std::filesystem::path& path,
                                                 std::optional<mode_t>& mode, std::string& error) {
    std::filesystem::path target = path;
    for (int hops = 0;; ++hops) {
        struct stat st {};
        if (::lstat(target.c_str(), &st) != 0) {
            if (errno == ENOENT) {
                return target;
            }
            error = reason(path, errno);
            return std::nullopt;
        }
        if (S_ISREG(st.st_mode)) {
            mode = st.st_mode & 07777;
            return target;
        }
        if (!S_ISLNK(st.st_mode)) {
            error = notRegular(path, st.st_mode);
            return std::nullopt;
        }
        // The kernel's own limit on links in one path.
        if (hops == 40) {
            error = reason(path, ELOOP);
            return std::nullopt;
        }
        std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 256) + 1, '\0');
        const ssize_t n = ::readlink(target.c_str(), link.data(), link.size());
        if (n < 0) {
            error = reason(path, errno);
            return std::nullopt;
        }
        link.resize(static_cast<std::size_t>(n));
        const std::filesystem::path next(link);
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
}

// While alive, a write beyond the file-size limit fails with EFBIG instead of killing the
// process with SIGXFSZ: the signal is held back, and one it raised is taken off again.
class FileSizeSignalHeld {
  public:
    FileSizeSignalHeld() {
        sigemptyset(&set_);
        sigaddset(&set_, SIGXFSZ);
        ::pthread_sigmask(SIG_BLOCK, &set_, &saved_);
    }
    ~FileSizeSignalHeld() {
        if (sigismember(&saved_, SIGXFSZ) == 0) {
            const timespec now{};
            while (::sigtimedwait(&set_, nullptr, &now) == SIGXFSZ) {
            }
        }
        ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
    }
    FileSizeSignalHeld(const FileSizeSignalHeld&) = delete;
    FileSizeSignalHeld& operator=(const FileSizeSignalHeld&) = delete;

  private:
    sigset_t set_{};
    sigset_t saved_{};
};

}  // namespace

int openRegularFile(const std::filesystem::path& path, std::uintmax_t& size, std::string& error) {
    // Non-blocking, so that opening a FIFO with no writer returns at once to be refused.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        error = reason(path, errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error = reason(path, errno);
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        error = notRegular(path, st.st_mode);
        ::close(fd);
        return -1;
    }
    size = static_cast<std::uintmax_t>(st.st_size);
    return fd;
}

std::optional<std::vector<std::uint8_t>> readFile(const std::filesystem::path& path,
                                                  std::size_t maxBytes, std::string& error) {
    std::uintmax_t size = 0;
    const int fd = openRegularFile(path, size, error);
    if (fd < 0) {
        return std::nullopt;
    }
    return readOpen(fd, size, maxBytes, path, error);
}

std::optional<std::vector<std::uint8_t>> readWholeFile(const std::filesystem::path& path,
                                                       std::size_t limit, std::string& error) {
    std::uintmax_t size = 0;
    const int fd = openRegularFile(path, size, error);
    if (fd < 0) {
        return std::nullopt;
    }
    if (size > limit) {
        ::close(fd);
        error = tooLarge(path, size, limit);
        return std::nullopt;
    }
    // One byte more than allowed tells a file that grew past the limit since it was measured.
    auto bytes = readOpen(fd, size, limit == SIZE_MAX ? limit : limit + 1, path, error);
    if (bytes && bytes->size() > limit) {
        error = tooLarge(path, bytes->size(), limit);
        return std::nullopt;
    }
    return bytes;
}

std::string tooLarge(const std::filesystem::path& path, std::uintmax_t size, std::size_t limit) {
    return path.string() + ": " + std::to_string(size) + " bytes is too large (at most " +
           std::to_string(limit) + ")";
}

std::optional<std::uintmax_t> fileSize(const std::filesystem::path& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) {
        return std::nullopt;
    }
    return size;
}

std::string writeFileAtomically(const std::filesystem::path& path,
                                std::span<const std::uint8_t> bytes) {
    std::string error;
    std::optional<mode_t> mode;
    const auto target = writeTarget(path, mode, error);
    if (!target) {
        return error;
    }
    const std::filesystem::path folder =
        target->has_parent_path() ? target->parent_path() : std::filesystem::path(".");
    std::string temp = (folder / ("." + target->filename().string() + ".XXXXXX")).string();
    const FileSizeSignalHeld held;
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        return reason(path, errno);
    }
    auto fail = [&](int err) {
        ::close(fd);
        ::unlink(temp.c_str());
        return reason(path, err);
    };
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return fail(errno);
        }
        written += static_cast<std::size_t>(n);
    }
    if (!mode) {
        // A file others may read (mkstemp makes it private).
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (::fchmod(fd, *mode) != 0 || ::fsync(fd) != 0) {
        return fail(errno);
    }
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return reason(path, err);
    }
    if (::rename(temp.c_str(), target->c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return reason(path, err);
    }
    return {};
}

std::string writeFileAtomically(const std::filesystem::path& path, std::string_view text) {
    return writeFileAtomically(
        path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::vector<std::string> removeLeftTemporaries(const std::filesystem::path& folder,
                                               std::string_view prefix) {
    // The names writeFileAtomically gives them: "." + target name + "." + six characters.
    std::vector<std::string> removed;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const std::size_t dot = name.rfind('.');
        if (name.size() < prefix.size() + 8 || name[0] != '.' ||
            name.compare(1, prefix.size(), prefix) != 0 || dot == std::string::npos ||
            name.size() - dot != 7 || !it->is_regular_file(ec)) {
            continue;
        }
        if (std::filesystem::remove(it->path(), ec)) {
            removed.push_back(name);
        }
    }
    return removed;
}

}  // namespace gf
