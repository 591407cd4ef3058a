// The program folder, where every side file lives: GANGFLASH_HOME when set, else the
// executable's folder when it is writable, else the user's application-data folder (an
// installed copy in a read-only place), one folder for the window and the command line.
#pragma once

#include <filesystem>
#include <string_view>

namespace gf::posixio {

// The window's application name, which names the application-data folder.
inline constexpr std::string_view kApplicationName = "RZ700MSP Flash MCU Programmer";

std::filesystem::path programFolder();

// The application-data folder as the XDG rules give it: $XDG_DATA_HOME when it is absolute,
// else $HOME/.local/share, then the application name. Not created.
std::filesystem::path appDataFolder();

}  // namespace gf::posixio
