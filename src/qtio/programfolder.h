// The program folder, where every side file lives: GANGFLASH_HOME when set, else the
// executable's folder when it is writable, else the user's application-data folder (an
// installed copy in a read-only place).
#pragma once

#include <filesystem>

namespace gf::qtio {

std::filesystem::path programFolder();

}  // namespace gf::qtio
