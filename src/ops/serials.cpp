/*
 * Turns the serial-number controls of a chip's option tab into the settings the programmers
 * receive, keeps the tab's controls enabled in step with its check boxes, and works out where each
 * byte of a number goes. Every text passes through trimmed and parseWide: parseSerialNumber adds
 * the 32-bit limits, readSerialSettings applies them to each edit box, and clickSerialDecimal
 * rewrites two of the same boxes in the other base.
 */
#include "ops/serials.h"

#include <charconv>

#include "base/strformat.h"

namespace gf::ops {

namespace {

using enum chip::ControlId;

// Only spaces and tabs are stripped from either end; any other whitespace makes the text fail to
// parse later.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

// A 64-bit reading for the display conversion; 32-bit limits are checked by the callers.
std::optional<std::uint64_t> parseWide(std::string_view text) {
    text = trimmed(text);
    int base = 10;
    // The prefix counts only with a digit after it, so "0x" alone is read in base 10, stops at the
    // x and is refused. from_chars takes no sign, and a value past 64 bits comes back as out of
    // range; both give nothing.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<std::uint32_t> parseSerialNumber(std::string_view text) {
    const std::string_view t = trimmed(text);
    const bool hex = t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X');
    const auto value = parseWide(t);
    // Hexadecimal may use all 32 bits, but decimal stops at 2147483647: "0xFFFFFFFF" is accepted
    // and "4294967295" is refused.
    if (!value || *value > (hex ? 0xFFFFFFFFULL : 2147483647ULL)) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(*value);
}

SerialRead readSerialSettings(const chip::OptionControls& c, const chip::ChipDescriptor& chip) {
    SerialRead r;
    r.on = c[CheckBoxSN].checked;
    r.reverse = c[ChkBoxOrder].checked;
    r.settings.length = c[CheckBox8B].checked ? 8 : 4;
    struct Field {
        chip::ControlId id;
        const char* what;
        std::uint32_t* into;
    };
    std::uint32_t increment = 0;
    const Field fields[] = {{SNEdit, "serial number", &r.settings.start},
                            {SNEditH, "serial number high part", &r.settings.high},
                            {GainEdit, "serial number increment", &increment},
                            {AddrEdit, "serial number address", &r.settings.address}};
    // The first text that does not parse ends the read with its error, so later fields and the
    // mode are not read. The fields are parsed even with serial numbers off.
    for (const Field& f : fields) {
        const auto value = parseSerialNumber(c[f.id].text);
        if (!value) {
            r.error = strformat("'%s' is not a valid %s (decimal, or hexadecimal after 0x)",
                                c[f.id].text.c_str(), f.what);
            return r;
        }
        *f.into = *value;
    }
    r.settings.increment = increment;
    if (!r.on) {
        r.settings.mode = 0;
    } else if (r.settings.address >= chip.infoStart && r.settings.address < chip.infoEnd) {
        r.settings.mode = 7;
    } else {
        r.settings.mode = 3;
    }
    return r;
}

void clickSerialOn(chip::OptionControls& c) {
    const bool on = c[CheckBoxSN].checked;
    for (const chip::ControlId id :
         {AddrEdit, GainEdit, SNEdit, ChkBoxPCSN, ChkBoxSNDP, CheckBox8B, ChkBoxOrder}) {
        c[id].enabled = on;
    }
    // The high word is only used for eight-byte numbers, so its box needs both check boxes ticked.
    c[SNEditH].enabled = on && c[CheckBox8B].checked;
}

void clickSerialEight(chip::OptionControls& c) {
    c[SNEditH].enabled = c[CheckBox8B].checked;
}

void clickSerialDecimal(chip::OptionControls& c) {
    for (const chip::ControlId id : {SNEdit, SNEditH}) {
        const auto value = parseWide(c[id].text);
        if (!value) {
            continue;  // a text that is no number stays as the operator typed it
        }
        // The text is rewritten from the low 32 bits of the value, in the base the decimal box now
        // asks for: "0x0000007b" becomes "123", and back again.
        const auto low = static_cast<std::uint32_t>(*value);
        c[id].text = c[ChkBoxSNDP].checked ? strformat("%u", low) : strformat("0x%.8x", low);
    }
}

void clickCountLimit(chip::OptionControls& c) {
    c[SpinEditNum].enabled = c[CheckBoxCtrl].checked;
}

std::vector<std::pair<std::uint32_t, std::uint8_t>> serialBytes(std::uint32_t low,
                                                                std::uint32_t high,
                                                                std::uint32_t address, int length,
                                                                bool reverse) {
    std::vector<std::pair<std::uint32_t, std::uint8_t>> bytes;
    for (int i = 0; i < length; ++i) {
        // Bytes 0..3 come from low and 4..7 from high, least significant first. With low
        // 0x11223344, length 4 and address 0x100, plain order puts 0x44 at 0x100 up to 0x11 at
        // 0x103; reverse puts 0x44 at 0x103 down to 0x11 at 0x100.
        const std::uint32_t word = i < 4 ? low : high;
        const auto b = static_cast<std::uint8_t>(word >> (8 * (i % 4)));
        const std::uint32_t at = reverse ? address + static_cast<std::uint32_t>(length - 1 - i)
                                         : address + static_cast<std::uint32_t>(i);
        bytes.emplace_back(at, b);
    }
    return bytes;
}

}  // namespace gf::ops
