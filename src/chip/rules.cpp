/*
 * Derives a chip's memory map from its part name and family code, and formats it for display.
 * chooseChip clears the per-chip flags, runs the first family rule whose masked code matches, then
 * lets a datasheet entry and finally a silicon-map entry replace size and ranges. applyRanges then
 * works from the size, start and segment count that chooseChip left and derives the BSL,
 * information and main ranges, again ending with the silicon map so its values win. The descriptor
 * is shared state: fields that no rule or map writes keep the previous chip's values.
 * memoryMapReport formats the finished ranges, and defaultNonmain builds a 0x158-byte NONMAIN
 * image for MSPM0 names.
 */
#include "chip/rules.h"

#include <array>
#include <initializer_list>
#include <utility>

#include "base/checks.h"
#include "base/strformat.h"
#include "chip/families.h"
#include "chip/siliconmaps.h"

namespace gf::chip {
namespace {

// The n-th character of the name, counting from 1; '\0' past its end.
char c(std::string_view name, std::size_t n) {
    // Example: for "MSP430F149" (10 characters), c(name, 10) is '9' and c(name, 11) is '\0'.
    return n <= name.size() ? name[n - 1] : '\0';
}

// The two-digit number of characters a and b, modulo 256: a letter gives some other value
// that falls to a rule's default.
int N(std::string_view name, std::size_t a, std::size_t b) {
    // Example: "MSP430F5438" gives ('3'-48)*10 + ('8'-48) = 38. A '\0' second character gives 10 -
    // 48 = -38, which the cast stores as 218, matching no set.
    return static_cast<std::uint8_t>((c(name, a) - 48) * 10 + (c(name, b) - 48));
}

// Linear membership test used by the ternary size chains below.
bool in(int value, std::initializer_list<int> set) {
    for (const int v : set) {
        if (v == value) {
            return true;
        }
    }
    return false;
}

// Digits '0' to '8' index the table; anything else, including '9' and '\0', gives 60. For example,
// '4' gives 12 and '9' gives 60.
std::uint16_t classicTable(char ch) {
    static constexpr std::array<std::uint16_t, 9> kKib{1, 2, 4, 8, 12, 16, 24, 32, 48};
    return ch >= '0' && ch <= '8' ? kKib[static_cast<std::size_t>(ch - '0')] : 60;
}

// '0', '1' and '2' give 60 and the rest go to classicTable, so '7' gives 32.
std::uint16_t shortTable(char ch) {
    return ch >= '0' && ch <= '2' ? 60 : classicTable(ch);
}

// Sets only the count and start; infoEnd and infoSize are left to applyRanges or the caller.
void segments(ChipDescriptor& d, std::uint8_t count, std::uint32_t start) {
    d.infoSegments = count;
    d.infoStart = start;
}

// Flash parts with 1 KiB have one 128-byte segment at 0x1080, the others two at 0x1000.
void smallFlashInfo(ChipDescriptor& d) {
    // Reads sizeKib, so every caller sets the size first.
    if (d.sizeKib < 2) {
        segments(d, 1, 0x1080);
    } else {
        segments(d, 2, 0x1000);
    }
}

// F161x names take the size from the 11th character ('0' 32, '1' 48, other 55); the rest take it
// from the 10th through classicTable, so "MSP430F149" gets '9' and 60 KiB.
void ruleF1(ChipDescriptor& d, std::string_view n) {
    if (n.starts_with("MSP430F161")) {
        d.sizeKib = c(n, 11) == '0' ? 32 : c(n, 11) == '1' ? 48 : 55;
    } else {
        d.sizeKib = classicTable(c(n, 10));
    }
    smallFlashInfo(d);
}

void ruleF2(ChipDescriptor& d, std::string_view n) {
    // Prefixes are tested in order. AFE2 names add 64 to the position-based variant, wrapping
    // within a byte.
    if (n.starts_with("MSP430AFE2")) {
        switch (c(n, 11)) {
            case '2':
                d.sizeKib = 4;
                break;
            case '3':
                d.sizeKib = 8;
                break;
            case '4':
                d.sizeKib = 12;
                break;
            case '5':
                d.sizeKib = 16;
                break;
            default:
                d.sizeKib = 24;
        }
        d.variant = static_cast<std::uint8_t>(d.variant + 64);
    } else if (n.starts_with("MSP430G2")) {
        static constexpr std::array<std::uint16_t, 8> kKib{1, 2, 4, 8, 16, 24, 32, 48};
        const char s = c(n, 9);
        // Example: "MSP430G2553" has '5' as its 9th character, giving kKib[4] = 16 KiB, and '3' as
        // its 11th, giving variant 0x80. A 9th character outside '1'..'8' gives 56.
        d.sizeKib = s >= '1' && s <= '8' ? kKib[static_cast<std::size_t>(s - '1')] : 56;
        switch (c(n, 11)) {
            case '3':
                d.variant = 0x80;
                break;
            case '4':
                d.variant = 0x90;
                break;
            case '5':
                d.variant = 0x94;
                break;
            default:
                break;
        }
    } else if (n.starts_with("MSP430F241")) {
        switch (c(n, 11)) {
            case '0':
                d.sizeKib = 56;
                break;
            case '6':
            case '7':
                d.sizeKib = 92;
                break;
            case '8':
                d.sizeKib = 116;
                break;
            default:
                d.sizeKib = 120;
        }
    } else if (n.starts_with("MSP430F261")) {
        const char s = c(n, 11);
        d.sizeKib = s == '6' || s == '7' ? 92 : s == '8' ? 116 : 120;
    } else {
        d.sizeKib = classicTable(c(n, 10));
    }
    smallFlashInfo(d);
}

// An 11th character of '0' gives 16 KiB and any other gives 32. applyRanges replaces this
// information range for the family with a single 1 KiB block.
void ruleI2(ChipDescriptor& d, std::string_view n) {
    d.sizeKib = c(n, 11) == '0' ? 16 : 32;
    segments(d, 1, 0x1000);
}

void ruleF4(ChipDescriptor& d, std::string_view n) {
    d.sizeKib = classicTable(c(n, 10));
    // Exact names only; every other F4 name keeps its list position as variant.
    if (n == "MSP430F4132") {
        d.variant = 0x80;
    } else if (n == "MSP430F4152") {
        d.variant = 0x81;
    }
    segments(d, 2, 0x1000);
}

void ruleF4E(ChipDescriptor& d, std::string_view n) {
    d.sizeKib = shortTable(c(n, 10));
    // FG4 names add 80 and FW4 names subtract 96 from the variant, both wrapping within a byte.
    if (n.starts_with("MSP430FG4")) {
        d.variant = static_cast<std::uint8_t>(d.variant + 80);
    } else if (n.starts_with("MSP430FW4")) {
        d.variant = static_cast<std::uint8_t>(d.variant - 96);
    }
    segments(d, 2, 0x1000);
}

void ruleF461(ChipDescriptor& d, std::string_view n) {
    const char s = c(n, 11);
    d.sizeKib = s == '6' || s == '7' ? 92 : s == '8' ? 116 : 120;
    segments(d, 2, 0x1000);
}

void ruleF471(ChipDescriptor& d, std::string_view n) {
    static constexpr std::array<std::pair<std::string_view, std::uint16_t>, 3> kTwo{
        {{"MSP430FG477", 32}, {"MSP430FG478", 48}, {"MSP430FG479", 60}}};
    static constexpr std::array<std::pair<std::string_view, std::uint16_t>, 5> kFour{
        {{"MSP430F4712", 56},
         {"MSP430F4716", 92},
         {"MSP430F4717", 92},
         {"MSP430F4718", 116},
         {"MSP430F4719", 120}}};
    // Every prefix is tested without a break, so a later match overwrites an earlier one. A name
    // matching no entry keeps whatever size and segments it had before, and the map steps that
    // follow may replace them.
    for (const auto& [prefix, kib] : kTwo) {
        if (n.starts_with(prefix)) {
            d.sizeKib = kib;
            d.infoSegments = 2;
        }
    }
    for (const auto& [prefix, kib] : kFour) {
        if (n.starts_with(prefix)) {
            d.sizeKib = kib;
            d.infoSegments = 4;
        }
    }
    d.infoStart = 0x1000;
}

// A fixed map that ignores the name and writes the family code again.
void ruleDrv(ChipDescriptor& d, std::string_view) {
    d.sizeKib = 32;
    d.mainStart = 0x8000;
    segments(d, 0, 0x1000);
    d.family = kFamilyDrv91;
}

void ruleF5(ChipDescriptor& d, std::string_view n) {
    // v comes from the 10th and 11th characters, e.g. "MSP430F5510" gives 10, which selects 32 KiB
    // in the F55 chain.
    const int v = N(n, 10, 11);
    if (n.starts_with("MSP430F51")) {
        d.sizeKib = shortTable(c(n, 10));
        d.mainStart = 0x5C00;
    } else if (n.starts_with("MSP430F52")) {
        const char s = c(n, 11);
        d.sizeKib = s == '2' || s == '7'   ? 64
                    : s == '3' || s == '8' ? 96
                    : s == '4' || s == '9' ? 128
                                           : 60;
        d.mainStart = 0x4400;
    } else if (n.starts_with("MSP430F53")) {
        d.sizeKib = v == 4                        ? 8
                    : v == 8                      ? 16
                    : v == 9                      ? 24
                    : v == 10                     ? 32
                    : in(v, {24, 25, 40})         ? 64
                    : in(v, {26, 27, 41})         ? 96
                    : in(v, {28, 29, 33, 36, 42}) ? 128
                    : in(v, {35, 38})             ? 256
                    : v == 58                     ? 384
                    : v == 59                     ? 512
                                                  : 128;
        // For example, v = 59 gives 512 KiB and a start of 0x8000, and applyRanges later ends main
        // at 0x87FFF.
        d.mainStart = d.sizeKib < 256 ? 0x4400 : 0x8000;
    } else if (n.starts_with("MSP430F54")) {
        d.sizeKib = in(v, {18, 19}) ? 128 : in(v, {35, 36}) ? 192 : 256;
        d.mainStart = 0x5C00;
    } else if (n.starts_with("MSP430F55")) {
        d.sizeKib = in(v, {0, 4})                       ? 8
                    : in(v, {1, 5, 8})                  ? 16
                    : in(v, {2, 6, 9})                  ? 24
                    : in(v, {3, 7, 10, 13, 21, 22, 23}) ? 32
                    : in(v, {14, 15, 24, 25})           ? 64
                    : in(v, {16, 17, 26, 27})           ? 96
                                                        : 128;
        // Below 64 KiB the start is left alone: applyRanges places such parts at the top of 64 K,
        // e.g. 32 KiB at 0x8000..0xFFFF.
        if (d.sizeKib >= 64) {
            d.mainStart = 0x4400;
        }
    } else if (n.starts_with("MSP430F56")) {
        d.sizeKib = in(v, {30, 33, 36})   ? 128
                    : in(v, {31, 34, 37}) ? 192
                    : in(v, {32, 35, 38}) ? 256
                    : v == 58             ? 384
                                          : 512;
        d.mainStart = 0x8000;
    } else {
        return;  // CC430 and MSP430BT5190: the datasheet table gives their maps
    }
    // Reached only by the six matched sub-series: four 128-byte segments from 0x1800.
    segments(d, 4, 0x1800);
}

void ruleF6(ChipDescriptor& d, std::string_view n) {
    // Unlike ruleF5, a name matching none of the three prefixes still gets the four segments at
    // 0x1800.
    const int v = N(n, 10, 11);
    if (n.starts_with("MSP430F64")) {
        d.sizeKib = in(v, {33, 36})   ? 128
                    : in(v, {34, 37}) ? 192
                    : in(v, {35, 38}) ? 256
                    : v == 58         ? 384
                                      : 512;
        d.mainStart = 0x8000;
    } else if (n.starts_with("MSP430F66")) {
        d.sizeKib = in(v, {30, 31, 33, 36}) ? 128
                    : in(v, {34, 37})       ? 192
                    : in(v, {32, 35, 38})   ? 256
                    : v == 58               ? 384
                                            : 512;
        d.mainStart = 0x8000;
    } else if (n.starts_with("MSP430F67")) {
        d.sizeKib = in(v, {20, 30})   ? 16
                    : v == 21         ? 32
                    : v == 22         ? 48
                    : in(v, {23, 33}) ? 64
                    : in(v, {24, 34}) ? 96
                                      : 128;
        // F67 parts below 64 KiB leave the start to applyRanges, which puts them at 0x10000 -
        // size.
        if (d.sizeKib >= 64) {
            d.mainStart = 0x4000;
        }
    }
    segments(d, 4, 0x1800);
}

void ruleFR2(ChipDescriptor& d, std::string_view n) {
    d.infoStart = 0x1800;
    // Clamped so that names shorter than 12 characters compare whole.
    const std::string_view first12 = n.substr(0, std::min<std::size_t>(n.size(), 12));
    struct Entry {
        std::string_view name;
        std::uint16_t kib;
        std::uint8_t segments;
        std::uint8_t offset;  // FRAM start offset, 0 for none
    };
    static constexpr std::array<Entry, 9> kWhole{{
        {"MSP430FR2032", 8, 4, 0},
        {"MSP430FR2033", 15, 4, 0},
        {"MSP430FR2110", 2, 0, 0},
        {"MSP430FR2111", 4, 0, 1},
        {"MSP430FR2311", 4, 0, 1},
        {"MSP430FR2433", 15, 4, 0},
        {"MSP430FR4131", 4, 4, 0},
        {"MSP430FR4132", 8, 4, 0},
        {"MSP430FR4133", 15, 4, 0},
    }};
    // An exact 12-character match ends the rule. A nonzero offset is in 256-byte steps: for FR2111
    // applyRanges computes 0x10000 - 0x1000 + 0x100 = 0xF100.
    for (const Entry& e : kWhole) {
        if (first12 == e.name) {
            d.sizeKib = e.kib;
            d.infoSegments = e.segments;
            if (e.offset != 0) {
                d.framOffset = e.offset;
                d.offsetFlag = true;
            }
            return;
        }
    }
    // The 12th character chooses the size: '1' 4 KiB, '2' 8 KiB, anything else 15 KiB.
    if (n.starts_with("MSP430FR253") || n.starts_with("MSP430FR263")) {
        d.sizeKib = c(n, 12) == '1' ? 4 : c(n, 12) == '2' ? 8 : 15;
        d.infoSegments = 4;
        d.variant = 0x40;
    } else if (first12 == "MSP430FR2512" || first12 == "MSP430FR2522") {
        d.sizeKib = 8;
        d.infoSegments = 2;
        // Offset 3 with 8 KiB gives a main start of 0x10000 - 0x2000 + 0x300 = 0xE300 in
        // applyRanges.
        d.framOffset = 3;
        d.offsetFlag = true;
        d.variant = first12 == "MSP430FR2512" ? 0x12 : 0x13;
    }
}

void ruleFR5(ChipDescriptor& d, std::string_view n) {
    d.infoStart = 0x1800;
    // Unlike the F5 rules, v comes from the 11th and 12th characters, e.g. "MSP430FR5739" gives
    // 39.
    const int v = N(n, 11, 12);
    if (n.starts_with("MSP430FR57")) {
        d.infoSegments = 1;
        // A v outside all three ranges leaves sizeKib unchanged; the datasheet table sets the 4
        // and 8 KiB FR572x/FR573x maps afterwards.
        if (in(v, {20, 21, 30, 31})) {
            d.sizeKib = 4;
        } else if ((v >= 22 && v <= 25) || (v >= 32 && v <= 35)) {
            d.sizeKib = 8;
        } else if ((v >= 26 && v <= 29) || (v >= 36 && v <= 39)) {
            d.sizeKib = 16;
        }
        // Example: FR5739 gives 39, then 16 KiB, then a start of 0xC200; applyRanges only sets the
        // end to 0xFFFF for this family.
        if (d.sizeKib == 16) {
            d.mainStart = 0xC200;
        }
    } else if (n.starts_with("MSP430FR58") || n.starts_with("MSP430FR59")) {
        d.infoSegments = 4;
        // Example: "MSP430FR5969" gives v = 69 and 63 KiB; a v in no list gives 127.
        d.sizeKib = in(v, {47, 57, 67})       ? 32
                    : in(v, {48, 58, 68})     ? 47
                    : in(v, {49, 59, 69, 87}) ? 63
                    : v == 88                 ? 95
                                              : 127;
    }
}

void ruleFR6(ChipDescriptor& d, std::string_view n) {
    const int v = N(n, 11, 12);
    if (n.starts_with("MSP430FR68")) {
        segments(d, 4, 0x1800);
        d.sizeKib = v == 20 ? 32 : in(v, {22, 70, 72, 77, 87}) ? 63 : v == 88 ? 95 : 127;
    } else if (n.starts_with("MSP430FR69")) {
        segments(d, 4, 0x1800);
        d.sizeKib = v == 20                           ? 32
                    : in(v, {22, 27, 70, 72, 77, 87}) ? 63
                    : in(v, {28, 88})                 ? 95
                                                      : 127;
    } else if (n.starts_with("MSP430FR60")) {
        d.infoSegments = 0;
        d.variant = 0x80;
        d.sizeKib = c(n, 12) == '5' ? 128 : 256;
    }
}

void ruleMspm0(ChipDescriptor& d, std::string_view n) {
    // Overwrites the chip flags cleared by chooseChip. Bit 7 of the variant is set for L122/L222
    // names and cleared for the rest, while the low seven bits keep the list position.
    d.mspm0Mode = true;
    d.driverLoadRequest = true;
    d.chipFlags = 0;
    if (n.starts_with("MSPM0L122") || n.starts_with("MSPM0L222")) {
        d.variant |= 0x80;
    } else {
        d.variant &= 0x7F;
    }
    // The size comes from the 10th character, e.g. "MSPM0L1306" gives '6' and 64 KiB; any unlisted
    // character gives 128.
    switch (c(n, 10)) {
        case '3':
            d.sizeKib = 8;
            break;
        case '4':
            d.sizeKib = 16;
            break;
        case '5':
            d.sizeKib = 32;
            break;
        case '6':
            d.sizeKib = 64;
            break;
        case '8':
            d.sizeKib = 256;
            break;
        default:
            d.sizeKib = 128;
    }
    // Computed after the size is known, over that many KiB of erased bytes.
    d.blankCrc = blankCrc(d.sizeKib);
    if (n.starts_with("MSPM0C11")) {
        d.subfamily = 3;
    } else if (n.starts_with("MSPM0L11")) {
        d.subfamily = 1;
    } else if (n.starts_with("MSPM0L13")) {
        // L13 names below 32 KiB get subfamily 2 and larger ones get 1.
        d.subfamily = d.sizeKib < 32 ? 2 : 1;
    } else {
        d.subfamily = 0;
    }
    d.infoSegments = n.starts_with("MSPM0C11") ? 2 : 4;
    d.infoStart = kNonmainStart;
    // Four segments give 512 bytes, so infoEnd = kNonmainStart + 0x1FF; C11 names get two segments
    // and 256 bytes.
    d.infoEnd = kNonmainStart + d.infoSegments * 128U - 1;
    d.infoSize = static_cast<std::uint16_t>(d.infoSegments * 128);
    d.family = kFamilyMspm0;
    d.mainStart = 0;
    // Main starts at 0, so 128 KiB ends at 0x1FFFF.
    d.mainEnd = d.sizeKib * 1024U - 1;
}

// Chips the family rules leave without (part of) a map. Without these values they would
// inherit the previous chip's ranges. Sizes, main flash and information memory come from
// the vendor's datasheets; the range rules derive what is not given here (main start for
// the CC430 parts, the BSL area 0x1000-0x17FF of every 5xx-core part).
struct DatasheetMap {
    std::string_view name;
    std::uint16_t sizeKib;
    std::uint32_t mainStart;  // 0: derived by the range rules from the size
    std::uint8_t infoSegments;
    std::uint32_t infoStart;
};
// Entries are matched as name prefixes in table order, and the first match wins.
constexpr std::array<DatasheetMap, 30> kDatasheetMaps{{
    // CC430F613x/CC430F612x/CC430F513x datasheet (SLAS555): flash 8/16/32 KB ending at
    // 0xFFFF, information memory 4 x 128 B at 0x1800.
    {"CC430F5133", 8, 0, 4, 0x1800},
    {"CC430F5135", 16, 0, 4, 0x1800},
    {"CC430F5137", 32, 0, 4, 0x1800},
    {"CC430F6125", 16, 0, 4, 0x1800},
    {"CC430F6126", 32, 0, 4, 0x1800},
    {"CC430F6127", 32, 0, 4, 0x1800},
    {"CC430F6135", 16, 0, 4, 0x1800},
    {"CC430F6137", 32, 0, 4, 0x1800},
    // CC430F514x/CC430F614x/CC430F512x datasheet (SLAS554): the same memory organisation.
    {"CC430F5123", 8, 0, 4, 0x1800},
    {"CC430F5125", 16, 0, 4, 0x1800},
    {"CC430F5143", 8, 0, 4, 0x1800},
    {"CC430F5145", 16, 0, 4, 0x1800},
    {"CC430F5147", 32, 0, 4, 0x1800},
    {"CC430F6143", 8, 0, 4, 0x1800},
    {"CC430F6145", 16, 0, 4, 0x1800},
    {"CC430F6147", 32, 0, 4, 0x1800},
    // MSP430BT5190 datasheet (SLAS703): 256 KB flash at 0x5C00-0x45BFF, like the F5438A;
    // information memory 4 x 128 B at 0x1800.
    {"MSP430BT5190", 256, 0x5C00, 4, 0x1800},
    // MSP430FR231x datasheet (SLASE58): the FR2310 has 2 KB FRAM at 0xF800-0xFFFF and, like
    // the FR2110, no information segments in the map.
    {"MSP430FR2310", 2, 0, 0, 0x1800},
    // MSP430FR573x/MSP430FR572x datasheet (SLAS639): 4 KB parts have FRAM at 0xF000-0xFFFF,
    // 8 KB parts at 0xE000-0xFFFF; information FRAM 2 x 128 B at 0x1800 (set by the rules).
    {"MSP430FR5720", 4, 0xF000, 1, 0x1800},
    {"MSP430FR5721", 4, 0xF000, 1, 0x1800},
    {"MSP430FR5730", 4, 0xF000, 1, 0x1800},
    {"MSP430FR5731", 4, 0xF000, 1, 0x1800},
    {"MSP430FR5722", 8, 0xE000, 1, 0x1800},
    {"MSP430FR5723", 8, 0xE000, 1, 0x1800},
    {"MSP430FR5724", 8, 0xE000, 1, 0x1800},
    {"MSP430FR5725", 8, 0xE000, 1, 0x1800},
    {"MSP430FR5732", 8, 0xE000, 1, 0x1800},
    {"MSP430FR5733", 8, 0xE000, 1, 0x1800},
    {"MSP430FR5734", 8, 0xE000, 1, 0x1800},
    {"MSP430FR5735", 8, 0xE000, 1, 0x1800},
}};

// Runs after the family rule for every family. A zero mainStart keeps the start already in the
// descriptor, and infoEnd is not written here.
void applyDatasheetMap(ChipDescriptor& d, std::string_view n) {
    for (const DatasheetMap& m : kDatasheetMaps) {
        if (n.starts_with(m.name)) {
            d.sizeKib = m.sizeKib;
            if (m.mainStart != 0) {
                d.mainStart = m.mainStart;
            }
            segments(d, m.infoSegments, m.infoStart);
            return;
        }
    }
}

// The family rules, tried in order: the first whose code matches the series' family code
// chooses the size and information segments from the name.
struct FamilyRule {
    std::uint8_t code;
    std::uint8_t mask;  // 0xFF: this code alone; kGroupMask: every code of its group
    void (*choose)(ChipDescriptor&, std::string_view);
};
// Order matters because chooseChip stops at the first matching entry.
constexpr std::array<FamilyRule, 14> kFamilyRules{{
    {kFamilyF1, 0xFF, ruleF1},
    {kFamilyF2, 0xFF, ruleF2},
    {kFamilyI2, 0xFF, ruleI2},
    {kFamilyF4, 0xFF, ruleF4},
    {kFamilyF4Fx, 0xFF, ruleF4E},
    {kFamilyF461x, 0xFF, ruleF461},
    {kFamilyF471x, 0xFF, ruleF471},
    {kFamilyDrv91, 0xFF, ruleDrv},
    {familyGroup(kFamilyF51), kGroupMask, ruleF5},
    {familyGroup(kFamilyF64), kGroupMask, ruleF6},
    {kFamilyFR2, 0xFF, ruleFR2},
    {kFamilyMspm0, kGroupMask, ruleMspm0},
    {familyGroup(kFamilyFR57), kGroupMask, ruleFR5},
    {kFamilyFR6, kGroupMask, ruleFR6},
}};

// The silicon map of the chip, where the rules give another: it replaces the size, main and
// information ranges whatever the rules and the previous chip left.
void applySiliconMap(ChipDescriptor& d) {
    // Both chooseChip and applyRanges end with this call, so a silicon entry overrides the rules,
    // the datasheet table and the range derivation. Info size is 128 bytes per segment.
    if (const SiliconMap* m = findSiliconMap(d.name)) {
        d.sizeKib = m->sizeKib;
        d.mainStart = m->mainStart;
        d.mainEnd = m->mainEnd;
        d.infoSegments = m->infoSegments;
        d.infoStart = m->infoStart;
        d.infoEnd = m->infoEnd;
        d.infoSize = static_cast<std::uint16_t>(m->infoSegments * 128);
    }
}

}  // namespace

std::uint32_t blankCrc(std::uint16_t kib) {
    // Builds the whole erased image in memory, e.g. 131072 bytes of 0xFF for 128 KiB, on every
    // call.
    const std::vector<std::uint8_t> erased(kib * std::size_t{1024}, 0xFF);
    return checks::tiCrc32(erased);
}

void chooseChip(ChipDescriptor& d, std::string_view name, int position, std::uint8_t family) {
    // Only these fields are reset. Size, main and information ranges carry over from the previous
    // chip unless a rule or map writes them.
    d.mspm0Mode = false;
    d.driverLoadRequest = false;
    d.chipFlags = 0;
    d.framOffset = 0;
    d.offsetFlag = false;
    d.subfamily = 0;
    d.name = std::string(name);
    // The list position is the starting variant; rules may replace it or add to it.
    d.variant = static_cast<std::uint8_t>(position);
    d.family = family;

    // If no rule matches, only the datasheet and silicon maps can change the map.
    for (const FamilyRule& rule : kFamilyRules) {
        if ((family & rule.mask) == rule.code) {
            rule.choose(d, name);
            break;
        }
    }
    applyDatasheetMap(d, name);
    applySiliconMap(d);
}

void applyRanges(ChipDescriptor& d) {
    // Size in bytes, e.g. 92 KiB gives 0x17000.
    const std::uint32_t size = d.sizeKib * 1024U;
    // BSL range and large-memory flag.
    if (d.family < kFirst5xxFamily) {
        d.bslStart = 0x0C00;
        d.bslEnd = 0x0FFF;
        d.chipFlags = static_cast<std::uint8_t>((d.chipFlags & ~kFlagLargeMemory) |
                                                (d.sizeKib > 64 ? kFlagLargeMemory : 0));
    } else if (d.family == kFamilyDrv91) {
        d.bslStart = 0x1800;
        d.bslEnd = 0x1BFF;
        d.bslSize = 0;
    } else {
        d.bslStart = 0x1000;
        d.bslEnd = 0x17FF;
        // All other families, apart from Drv91, always carry the large-memory bit.
        d.chipFlags |= kFlagLargeMemory;
    }
    // The F461x bit belongs to that family alone; a later chip of another family must not
    // carry it to the programmer.
    d.optionWord = static_cast<std::uint16_t>(
        d.family == kFamilyF461x ? d.optionWord | kOptionF461x : d.optionWord & ~kOptionF461x);

    // Information range.
    if (d.family == kFamilyI2) {
        d.infoSegments = 1;
        d.infoStart = 0x1000;
        d.infoEnd = 0x13FF;
        d.infoSize = 1024;
    } else if (d.family == kFamilyFR2) {
        d.infoStart = 0x1800;
        // Four segments give 0x1800..0x19FF; zero segments give an end of 0x17FF and a size of 0.
        d.infoEnd = 0x1800 + d.infoSegments * 128U - 1;
        d.infoSize = static_cast<std::uint16_t>(d.infoSegments * 128);
    } else if (d.family == kFamilyFR57) {
        // This replaces the single segment set by ruleFR5 and the datasheet entries with two
        // segments, 256 bytes.
        d.infoSegments = 2;
        d.infoStart = 0x1800;
        d.infoEnd = 0x18FF;
        d.infoSize = 256;
    } else if (d.family == kFamilyDrv91) {
        // infoEnd and infoSize are not written for this family.
        d.infoSegments = 0;
        d.infoStart = 0x1000;
    } else if (d.family >= kFamilyFR58) {
        d.infoSegments = 4;
        d.infoStart = 0x1800;
        d.infoEnd = 0x19FF;
        d.infoSize = 512;
    } else {
        // An end is derived only when segments exist, so a zero-segment chip keeps its old
        // infoEnd. Example: two segments at 0x1000 give 0x1000..0x10FF and 256 bytes.
        if (d.infoSegments > 0) {
            d.infoEnd = d.infoStart + d.infoSegments * 128U - 1;
        }
        d.infoSize = static_cast<std::uint16_t>(d.infoSegments * 128);
    }

    // Main range.
    if (d.family <= kLastClassicFamily && d.sizeKib < 64) {
        d.mainEnd = 0xFFFF;
        switch (d.sizeKib) {
            case 1:
                d.mainStart = 0xFC00;
                break;
            case 2:
                d.mainStart = 0xF800;
                break;
            case 4:
                d.mainStart = 0xF000;
                break;
            case 8:
                d.mainStart = 0xE000;
                break;
            case 16:
                d.mainStart = 0xC000;
                break;
            case 24:
                d.mainStart = 0xA000;
                break;
            case 32:
                d.mainStart = 0x8000;
                break;
            case 48:
                d.mainStart = 0x4000;
                break;
            case 55:
                d.mainStart = 0x2500;
                break;
            case 56:
                d.mainStart = 0x2100;
                break;
            default:
                d.mainStart = 0x1100;
        }
    } else if (d.family <= kLastClassicFamily) {
        // The F2619, F4619 and FG461x maps come from the silicon table.
        static constexpr std::array<std::pair<std::string_view, std::uint32_t>, 10> kStarts{{
            {"MSP430F2616", 0x2100},
            {"MSP430F2617", 0x3100},
            {"MSP430F2618", 0x3100},
            {"MSP430F4616", 0x2100},
            {"MSP430F4617", 0x3100},
            {"MSP430F4618", 0x3100},
            {"MSP430F4716", 0x2100},
            {"MSP430F4717", 0x3100},
            {"MSP430F4718", 0x3100},
            {"MSP430F4719", 0x2100},
        }};
        bool matched = false;
        // F241x names choose by size alone: above 119 KiB 0x2100, else 0x3100.
        if (d.name.starts_with("MSP430F241")) {
            d.mainStart = d.sizeKib > 119 ? 0x2100 : 0x3100;
            matched = true;
        }
        // Only the first matching prefix counts, and nothing here matches once the F241x test has.
        for (const auto& [prefix, start] : kStarts) {
            if (!matched && d.name.starts_with(prefix)) {
                d.mainStart = start;
                matched = true;
            }
        }
        if (!matched && d.sizeKib > 60) {
            d.mainStart = 0x3100;
        }
        // Bits 8-10 of the start are dropped before the size is added. Example: 0x3100 with 92 KiB
        // gives 0x3000 + 0x17000 - 1 = 0x19FFF, and 0x2100 with 120 KiB gives 0x1FFFF.
        d.mainEnd = d.mainStart - (d.mainStart & 0x700) + size - 1;
    } else if (d.family <= kLast6xxFamily) {
        // Below 64 KiB the part sits at the top of 64 K, e.g. 32 KiB at 0x8000..0xFFFF. Larger
        // parts keep the rule's start, e.g. 0x5C00 with 256 KiB ends at 0x45BFF.
        if (d.sizeKib < 64) {
            d.mainStart = 0x10000 - size;
            d.mainEnd = 0xFFFF;
        } else {
            d.mainEnd = d.mainStart + size - 1;
        }
    } else if (d.family == kFamilyFR2) {
        d.mainEnd = 0xFFFF;
        // Example: FR2111, 4 KiB with offset 1, gives 0xF100..0xFFFF; without the flag the offset
        // is ignored.
        d.mainStart = 0x10000 - size + (d.offsetFlag ? d.framOffset * 256U : 0U);
    } else if (d.family == kFamilyFR57 || d.family == kFamilyDrv91) {
        // Only the end is fixed; the start comes from the rule or the datasheet entry, e.g. 0xC200
        // for FR5739.
        d.mainEnd = 0xFFFF;
    } else if (d.name.starts_with("MSP430FR60")) {
        d.infoSegments = 0;
        d.mainStart = 0x4000;
        d.mainEnd = 0x4000 + size - 1;
    } else {
        // Example: a 32 KiB part gets 0x8000..0xFFFF, and a 63 KiB part gets 0x4400 + 0xFC00 - 1 =
        // 0x13FFF.
        d.infoSegments = 4;
        if (d.sizeKib < 60) {
            d.mainStart = 0x10000 - size;
            d.mainEnd = 0xFFFF;
        } else {
            d.mainStart = 0x4400;
            d.mainEnd = 0x4400 + size - 1;
        }
    }
    // Runs last so silicon entries replace every range computed above.
    applySiliconMap(d);
}

MapReport memoryMapReport(const ChipDescriptor& d) {
    MapReport r;
    // The MSPM0 check comes first, so a NONMAIN label is shown even when infoSegments is 0.
    r.selectedLine = "Chip \"" + d.name + "\" is Selected!";
    // %.5x pads to five hex digits, so 0x4400 prints as 0x04400.
    r.labelMF = strformat("MainF:0x%.5x~0x%.5x", d.mainStart, d.mainEnd);
    r.flashLabel = strformat("%dK Bytes.", d.sizeKib);
    if (d.mspm0Mode) {
        r.labelIF = strformat("NONMAIN:0x%.4x~0x%.4x", d.infoStart, d.infoEnd);
    } else if (d.infoSegments > 0) {
        r.labelIF = strformat("Info Flash:0x%.4x~0x%.4x", d.infoStart, d.infoEnd);
    } else {
        r.labelIF = "Info Flash: No This Sement!";
    }
    r.lines.emplace_back("");
    r.lines.push_back(strformat("> MCU Flash大小(KB)   = %d KBytes.", d.sizeKib));
    r.lines.push_back(
        strformat("> Main Flash地址空间  = 0x%.6x - 0x%.6x.", d.mainStart, d.mainEnd));
    r.lines.push_back(strformat(d.mspm0Mode ? "> NONMAIN地址空间   = 0x%.6x - 0x%.6x."
                                            : "> 信息Flash地址空间 = 0x%.6x - 0x%.6x.",
                                d.infoStart, d.infoEnd));
    // The block opens with an empty line and closes with a rule of 46 dashes.
    r.lines.emplace_back(46, '-');
    return r;
}

std::vector<std::uint8_t> defaultNonmain(const ChipDescriptor& d) {
    // Every byte not written below stays 0xFF.
    std::vector<std::uint8_t> image(0x158, 0xFF);
    auto put = [&](std::size_t at, std::initializer_list<std::uint8_t> bytes) {
        std::size_t i = at;
        for (const std::uint8_t b : bytes) {
            image[i++] = b;
        }
    };
    // Writes BB AA pairs from `from` up to `to` inclusive in steps of two, so (0x04, 0x09) fills
    // 0x04..0x09 with three pairs. Bytes 4 and 5 match the RestoredImage defaults.
    auto bbaa = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i <= to; i += 2) {
            put(i, {0xBB, 0xAA});
        }
    };
    // MSPM0C names return after their first block and never reach the BCR CRC below.
    if (d.name.starts_with("MSPM0C")) {
        put(0x00, {0x03, 0x00, 0x00, 0x00});
        bbaa(0x04, 0x09);
        put(0x5C, {0xDF, 0xFC, 0x40, 0x45});
        return image;
    }
    // Bit 7 of the variant is set by ruleMspm0 for L122/L222 names.
    const bool wideBcr = (d.variant & 0x80) != 0;
    put(0x00, {0x01, 0x00, 0x00, 0x00});
    bbaa(0x04, 0x0B);
    bbaa(0x1E, 0x23);
    put(0x100, {0x01, 0x00, 0x00, 0x00});
    put(0x108, {0x01, 0x03, 0x02, 0x03});
    put(0x152, {0x48, 0x00});
    // MSPM0G names without that bit get their own values and return early.
    if (!wideBcr && d.name.starts_with("MSPM0G")) {
        put(0x5C, {0xC3, 0xDA, 0x79, 0x18});
        put(0x104, {0x16, 0x02, 0x15, 0x02});
        put(0x10C, {0xA8, 0x12});
        put(0x154, {0x16, 0xF4, 0x7D, 0x0F});
        return image;
    }
    put(0x104, {0x17, 0x02, 0x18, 0x02});
    put(0x10C, {0x93, 0x12});
    put(0x154, {0x95, 0xDE, 0x76, 0x8C});
    if (wideBcr) {
        bbaa(0x14, 0x1D);
        put(0x86, {0xBB, 0xAA});
        // The 180-byte BCR block keeps its CRC right after it. The word long stored here
        // (80 D1 9D 85) is the CRC of the block before the SWD bytes above were added, so a
        // fresh chip would report a BCR error; the CRC of the block as built is stored.
        const std::uint32_t crc = checks::tiCrc32(image, 0, 0xB3);
        put(0xB4, {static_cast<std::uint8_t>(crc), static_cast<std::uint8_t>(crc >> 8),
                   static_cast<std::uint8_t>(crc >> 16), static_cast<std::uint8_t>(crc >> 24)});
    } else {
        put(0x5C, {0xC3, 0xDA, 0x79, 0x18});
    }
    return image;
}

}  // namespace gf::chip
