// Integer texts typed by the operator (an edited byte, a read address): leading blanks are
// skipped, a "0x" or "$" prefix means hexadecimal, anything else is decimal; the value must
// fit 32 bits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace gf {

// The value, or the message that names the text that is no integer.
std::variant<std::int64_t, std::string> parseIntegerText(std::string_view text);

}  // namespace gf
