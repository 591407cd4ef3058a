// How every command prints its JSON object.
#pragma once

#include <cstdio>
#include <nlohmann/json.hpp>

namespace gf::cli {

// Port and file names are bytes, not always UTF-8: what does not decode is shown as U+FFFD
// instead of aborting the output.
inline void printJson(const nlohmann::json& j) {
    std::printf("%s\n", j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
}

}  // namespace gf::cli
