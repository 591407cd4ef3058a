/*
 * Lists the tty devices whose driver is ftdi_sio or cp210x and orders them by the resolved sysfs
 * path of their device, compared with naturalLess. usablePorts then keeps only the ports whose
 * device node can be opened and flock-ed without waiting.
 */
#include "posixio/portscan.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace gf::posixio {

namespace fs = std::filesystem;

bool naturalLess(const std::string& a, const std::string& b) {
    std::size_t i = 0;
    std::size_t j = 0;
    const auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    while (i < a.size() && j < b.size()) {
        // Two digit runs are compared by value. For "1-2" against "1-10", the scan reaches "2"
        // against "10" and the shorter run wins, so "1-2" sorts first. "007" and "7" tie, and the
        // scan goes on.
        if (digit(a[i]) && digit(b[j])) {
            std::size_t ie = i;
            std::size_t je = j;
            while (ie < a.size() && digit(a[ie])) {
                ++ie;
            }
            while (je < b.size() && digit(b[je])) {
                ++je;
            }
            // Compare by value: strip leading zeros, then length, then digits.
            std::string_view x(a.data() + i, ie - i);
            std::string_view y(b.data() + j, je - j);
            x.remove_prefix(std::min(x.find_first_not_of('0'), x.size()));
            y.remove_prefix(std::min(y.find_first_not_of('0'), y.size()));
            if (x.size() != y.size()) {
                return x.size() < y.size();
            }
            if (x != y) {
                return x < y;
            }
            i = ie;
            j = je;
        } else {
            if (a[i] != b[j]) {
                return a[i] < b[j];
            }
            ++i;
            ++j;
        }
    }
    // Once one string is used up, the one with less left sorts first. Equal strings are not less,
    // which keeps the order strict.
    return a.size() - i < b.size() - j;
}

std::vector<std::string> SysfsPortScanner::adapters() const {
    struct Found {
        std::string location;
        std::string name;
    };
    std::vector<Found> found;
    std::error_code ec;
    // With the error-code overload, a missing class directory yields no entries instead of
    // throwing. Entries without a device/driver link fail read_symlink and are skipped.
    for (const auto& entry : fs::directory_iterator(sysRoot_ / "class" / "tty", ec)) {
        const fs::path device = entry.path() / "device";
        std::error_code e;
        const std::string driver = fs::read_symlink(device / "driver", e).filename().string();
        if (e || (driver != "ftdi_sio" && driver != "cp210x")) {
            continue;
        }
        const fs::path location = fs::canonical(device, e);
        if (e) {
            continue;
        }
        found.push_back({location.string(), entry.path().filename().string()});
    }
    std::sort(found.begin(), found.end(),
              [](const Found& a, const Found& b) { return naturalLess(a.location, b.location); });
    std::vector<std::string> names;
    for (const Found& f : found) {
        names.push_back(f.name);
    }
    return names;
}

std::vector<std::string> SysfsPortScanner::usablePorts() {
    std::vector<std::string> names = adapters();
    std::erase_if(names, [this](const std::string& n) { return !canOpenExclusively(n); });
    return names;
}

bool SysfsPortScanner::canOpenExclusively(const std::string& name) const {
    const fs::path path = devRoot_ / name;
    // O_NONBLOCK keeps the open from blocking, and O_NOCTTY keeps the port from becoming the
    // controlling terminal. The flock is dropped with the close, so this only probes and reserves
    // nothing.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

}  // namespace gf::posixio
