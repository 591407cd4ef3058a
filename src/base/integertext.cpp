/*
 * Parses an operator's integer text in the order blanks, sign, prefix, digits, and checks the
 * magnitude against 32-bit limits before applying the sign. It returns the value as a 64-bit
 * integer, or the message that quotes the text.
 */
#include "base/integertext.h"

#include <charconv>

namespace gf {

std::variant<std::int64_t, std::string> parseIntegerText(std::string_view text) {
    const std::string invalid = "'" + std::string(text) + "' is not a valid integer value";
    std::string_view rest = text;
    rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
    bool negative = false;
    if (!rest.empty() && (rest.front() == '-' || rest.front() == '+')) {
        negative = rest.front() == '-';
        rest.remove_prefix(1);
    }
    int base = 10;
    if (rest.starts_with('$')) {
        base = 16;
        rest.remove_prefix(1);
    } else if (rest.starts_with("0x") || rest.starts_with("0X")) {
        base = 16;
        rest.remove_prefix(2);
    }
    std::uint64_t magnitude = 0;
    const auto [end, error] =
        std::from_chars(rest.data(), rest.data() + rest.size(), magnitude, base);
    // Empty digits (for example "0x" alone, or a text of blanks only), a second sign, which
    // unsigned from_chars does not accept, and any trailing character, trailing blanks included,
    // all give the message.
    if (rest.empty() || error != std::errc{} || end != rest.data() + rest.size()) {
        return invalid;
    }
    // Hexadecimal texts may use all 32 bits; decimal ones are signed 32-bit values.
    const std::uint64_t limit =
        base == 16 ? 0xFFFFFFFFULL : (negative ? 0x80000000ULL : 0x7FFFFFFFULL);
    if (magnitude > limit) {
        return invalid;
    }
    std::int64_t value = static_cast<std::int64_t>(magnitude);
    // Example: "0xFFFFFFFF" has magnitude 4294967295, which is above 0x7FFFFFFF, so 2^32 is taken
    // off and it reads as -1. A decimal "-2147483648" passes because the negative decimal limit is
    // 0x80000000.
    if (base == 16 && !negative && magnitude > 0x7FFFFFFF) {
        value -= std::int64_t{1} << 32;  // a full 32-bit pattern reads as its signed value
    }
    return negative ? -value : value;
}

}  // namespace gf
