/*
 * Picks the folder where the program keeps its files: the GANGFLASH_HOME variable taken as given,
 * else the executable's folder when it is writable, else a per-user data folder that is created on
 * demand.
 */
#include "posixio/programfolder.h"

#include <unistd.h>

#include <cstdlib>

namespace gf::posixio {
namespace {

namespace fs = std::filesystem;

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The folder of the running executable, or empty when the kernel does not say.
fs::path executableFolder() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe.parent_path();
}

}  // namespace

fs::path appDataFolder() {
    fs::path data = environment("XDG_DATA_HOME");
    // A relative or unset XDG_DATA_HOME is ignored, as the XDG base directory rules say. The
    // fallback is HOME/.local/share, or /.local/share when HOME is empty.
    if (!data.is_absolute()) {
        const std::string home = environment("HOME");
        data = fs::path(home.empty() ? "/" : home) / ".local/share";
    }
    return data / kApplicationName;
}

fs::path programFolder() {
    if (const std::string home = environment("GANGFLASH_HOME"); !home.empty()) {
        return home;
    }
    if (const fs::path exe = executableFolder(); !exe.empty() && ::access(exe.c_str(), W_OK) == 0) {
        return exe;
    }
    const fs::path data = appDataFolder();
    std::error_code ec;
    // Errors are ignored here: a folder that cannot be created is returned all the same.
    fs::create_directories(data, ec);
    return data;
}

}  // namespace gf::posixio
