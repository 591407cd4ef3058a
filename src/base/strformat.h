// printf-style formatting into a std::string, for the fixed message formats of the station
// ("Found Device : %s!", "0x%0.8x").
#pragma once

#include <string>

namespace gf {

[[gnu::format(printf, 1, 2)]] std::string strformat(const char* format, ...);

}  // namespace gf
