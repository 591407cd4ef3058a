// Operator texts for failing reply statuses.
#pragma once

#include <cstdint>
#include <string>

namespace gf::ops {

inline constexpr const char* kSuccessMessage = "操作成功！";
inline constexpr const char* kTimeoutMessage = "命令执行操作超时！";

// The general table for MSP430 chips; the MSPM0 table (which hands statuses below 192,
// except 186, to the general one) for MSPM0 chips.
std::string statusMessage(std::uint8_t status, bool mspm0);

}  // namespace gf::ops
