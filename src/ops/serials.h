// Serial numbers: the settings as the tab's controls hold them, the values the programmers
// receive, the display conversion, and writing the current number into the image.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chip/descriptor.h"
#include "chip/options.h"
#include "ops/job.h"

namespace gf::ops {

// A number text: decimal, or hexadecimal after "0x"; 32 bits. A decimal above 2147483647 is
// refused, as is anything that is not a number.
std::optional<std::uint32_t> parseSerialNumber(std::string_view text);

// The settings read from the controls; `error` names the control and text that did not parse.
struct SerialRead {
    SerialSettings settings;
    bool on = false;
    bool reverse = false;
    std::string error;
};
SerialRead readSerialSettings(const chip::OptionControls& controls,
                              const chip::ChipDescriptor& chip);

// Click rules of the tab.
void clickSerialOn(chip::OptionControls& controls);       // CheckBoxSN
void clickSerialEight(chip::OptionControls& controls);    // CheckBox8B
void clickSerialDecimal(chip::OptionControls& controls);  // ChkBoxSNDP: converts the texts
void clickCountLimit(chip::OptionControls& controls);     // CheckBoxCtrl

// Where each byte of a number goes: b0..b(L-1), little-endian at the address, or
// big-endian (most significant byte at the address) in reverse order.
std::vector<std::pair<std::uint32_t, std::uint8_t>> serialBytes(std::uint32_t low,
                                                                std::uint32_t high,
                                                                std::uint32_t address, int length,
                                                                bool reverse);

}  // namespace gf::ops
