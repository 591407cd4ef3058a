// Silicon maps: the flash and information ranges of the chips whose family rules give a map
// the silicon does not have. The rules defer to this table; every other chip keeps the map
// its rules give.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace gf::chip {

struct SiliconMap {
    std::string_view name;  // catalogue name, matched whole
    std::uint16_t sizeKib;  // the datasheet's flash size
    std::uint32_t mainStart;
    std::uint32_t mainEnd;
    std::uint8_t infoSegments;  // 128-byte units
    std::uint32_t infoStart;
    std::uint32_t infoEnd;
};

// Where a catalogue name stands for several devices ("x"), the row is the map of the first
// device it names (MSP430F200x: the F2001); the devices a name covers share their map unless
// a row says otherwise. Sources are the device linker scripts of Debian's msp430mcu package
// (/usr/msp430/lib/ldscripts/<device>/memory.x, release 20120406: main = rom + vectors +
// far_rom, information = infomem), and for devices newer than that package the vendor's GCC
// device linker scripts (<device>.ld, support files 1.153 and 1.167; their FAR_ROM lengths
// end one byte short of the bank, taken to the bank's end here). The BSL areas of every row
// already agree with those scripts: boot ROM on the 1xx/2xx/4xx parts, 0x1000-0x17FF on the
// 5xx/6xx and FRAM parts.
inline constexpr std::array<SiliconMap, 53> kSiliconMaps{{
    // 1 KiB 2xx parts have two 64-byte information segments at 0x1000 as well, unlike the
    // 1 KiB 1xx parts. msp430mcu: msp430f2001 (F2002, F2003 the same), msp430f2101,
    // msp430g2101, msp430g2102, msp430g2113 (every G21x1/G21x2/G21x3 the same).
    {"MSP430F200x", 1, 0xFC00, 0xFFFF, 2, 0x1000, 0x10FF},
    {"MSP430F2101", 1, 0xFC00, 0xFFFF, 2, 0x1000, 0x10FF},
    {"MSP430G21x1xx", 1, 0xFC00, 0xFFFF, 2, 0x1000, 0x10FF},
    {"MSP430G21x2xx", 1, 0xFC00, 0xFFFF, 2, 0x1000, 0x10FF},
    {"MSP430G21x3xx", 1, 0xFC00, 0xFFFF, 2, 0x1000, 0x10FF},
    // Large 2xx/4xx parts: flash starts above their RAM and runs to the top of bank 1.
    // msp430mcu: msp430f2416, msp430f2619, msp430f4619.
    {"MSP430F2416", 92, 0x2100, 0x18FFF, 2, 0x1000, 0x10FF},
    {"MSP430F2619", 120, 0x2100, 0x1FFFF, 2, 0x1000, 0x10FF},
    {"MSP430F4619x", 120, 0x2100, 0x1FFFF, 2, 0x1000, 0x10FF},
    // F471xx: two 128-byte units (four 64-byte segments) at 0x1000; 0x1100 is RAM.
    // msp430mcu: msp430f47126 ... msp430f47197, one script each.
    {"MSP430F47126", 56, 0x2100, 0xFFFF, 2, 0x1000, 0x10FF},
    {"MSP430F47127", 56, 0x2100, 0xFFFF, 2, 0x1000, 0x10FF},
    {"MSP430F47163", 92, 0x2100, 0x18FFF, 2, 0x1000, 0x10FF},
    {"MSP430F47166", 92, 0x2100, 0x18FFF, 2, 0x1000, 0x10FF},
    {"MSP430F47167", 92, 0x2100, 0x18FFF, 2, 0x1000, 0x10FF},
    {"MSP430F47173", 92, 0x3100, 0x19FFF, 2, 0x1000, 0x10FF},
    {"MSP430F47176", 92, 0x3100, 0x19FFF, 2, 0x1000, 0x10FF},
    {"MSP430F47177", 92, 0x3100, 0x19FFF, 2, 0x1000, 0x10FF},
    {"MSP430F47183", 116, 0x3100, 0x1FFFF, 2, 0x1000, 0x10FF},
    {"MSP430F47186", 116, 0x3100, 0x1FFFF, 2, 0x1000, 0x10FF},
    {"MSP430F47187", 116, 0x3100, 0x1FFFF, 2, 0x1000, 0x10FF},
    {"MSP430F47193", 120, 0x2100, 0x1FFFF, 2, 0x1000, 0x10FF},
    {"MSP430F47196", 120, 0x2100, 0x1FFFF, 2, 0x1000, 0x10FF},
    {"MSP430F47197", 120, 0x2100, 0x1FFFF, 2, 0x1000, 0x10FF},
    // FE42x, FG42x0, FW42x and FG43x/FG47x: sizes by part, not by the last digit.
    // msp430mcu: msp430fe423 (FE423A, FE4232 the same), msp430fe4242, msp430fe425 (FE425A,
    // FE4252 the same), msp430fe427 (FE427A, FE4272 the same), msp430fg4250, msp430fg4260,
    // msp430fg4270, msp430fg437, msp430fg438, msp430fg439, msp430fg478, msp430fg479,
    // msp430fw423, msp430fw425, msp430fw427.
    {"MSP430FE423x", 8, 0xE000, 0xFFFF, 2, 0x1000, 0x10FF},
    {"MSP430FE424x", 12, 0xD000, 0xFFFF, 2, 0x1000, 0x10FF},
    {"MSP430FE425x", 16, 0xC000, 0xFFFF, 2, 0x1000, 0x10FF},
    {"MSP430FE427x", 32, 0x8000, 0xFFFF, 2, 0x1000, 0x10FF},
    {"MSP430FG4250", 16, 0xC000, 0xFFFF, 2, 0x1000, 0x10FF},
    {"MSP430FG4260", 24, 0xA000, 0xFFFF, 2, 0x1000, 0x10FF},
    {"MSP430FG4270", 32, 0x8000, 0xFFFF, 2, 0x1000, 0x10FF},
    {"MSP430FG437", 32, 0x8000, 0xFFFF, 2, 0x1000, 0x10FF},
    {"MSP430FG438", 48, 0x4000, 0xFFFF, 2, 0x1000, 0x10FF},
    {"MSP430FG439", 60, 0x1100, 0xFFFF, 2, 0x1000, 0x10FF},
    {"MSP430FG478", 48, 0x4000, 0xFFFF, 2, 0x1000, 0x10FF},
    {"MSP430FG479", 60, 0x1100, 0xFFFF, 2, 0x1000, 0x10FF},
    {"MSP430FW423", 8, 0xE000, 0xFFFF, 2, 0x1000, 0x10FF},
    {"MSP430FW425", 16, 0xC000, 0xFFFF, 2, 0x1000, 0x10FF},
    {"MSP430FW427", 32, 0x8000, 0xFFFF, 2, 0x1000, 0x10FF},
    // FG461x: the F461x maps. msp430mcu: msp430fg4616, msp430fg4617, msp430fg4618,
    // msp430fg4619.
    {"MSP430FG4616", 92, 0x2100, 0x18FFF, 2, 0x1000, 0x10FF},
    {"MSP430FG4617", 92, 0x3100, 0x19FFF, 2, 0x1000, 0x10FF},
    {"MSP430FG4618", 116, 0x3100, 0x1FFFF, 2, 0x1000, 0x10FF},
    {"MSP430FG4619", 120, 0x2100, 0x1FFFF, 2, 0x1000, 0x10FF},
    // msp430mcu: msp430f5333, msp430f5336 (128 KiB from 0x8000), msp430f6631 (192 KiB),
    // msp430f6731 (32 KiB).
    {"MSP430F5333", 128, 0x8000, 0x27FFF, 4, 0x1800, 0x19FF},
    {"MSP430F5336", 128, 0x8000, 0x27FFF, 4, 0x1800, 0x19FF},
    {"MSP430F6631", 192, 0x8000, 0x37FFF, 4, 0x1800, 0x19FF},
    {"MSP430F6731", 32, 0x8000, 0xFFFF, 4, 0x1800, 0x19FF},
    // F67xxA: flash from 0xC000 whatever the RAM. Vendor scripts msp430f67451a.ld,
    // msp430f6745a.ld, msp430f6746a.ld, msp430f6747a.ld, msp430f6748a.ld, msp430f6749a.ld
    // (the F676xA and F677xA of the same last digits have the same flash).
    {"MSP430F67x51A", 128, 0xC000, 0x2BFFF, 4, 0x1800, 0x19FF},
    {"MSP430F67x5xA", 128, 0xC000, 0x2BFFF, 4, 0x1800, 0x19FF},
    {"MSP430F67x6xA", 256, 0xC000, 0x4BFFF, 4, 0x1800, 0x19FF},
    {"MSP430F67x7xA", 256, 0xC000, 0x4BFFF, 4, 0x1800, 0x19FF},
    {"MSP430F67x8xA", 512, 0xC000, 0x8BFFF, 4, 0x1800, 0x19FF},
    {"MSP430F67x9xA", 512, 0xC000, 0x8BFFF, 4, 0x1800, 0x19FF},
    // 32 KiB FRAM parts. Vendor scripts msp430fr6870.ld, msp430fr6970.ld.
    {"MSP430FR6870", 32, 0x8000, 0xFFFF, 4, 0x1800, 0x19FF},
    {"MSP430FR6970", 32, 0x8000, 0xFFFF, 4, 0x1800, 0x19FF},
}};

inline const SiliconMap* findSiliconMap(std::string_view name) {
    for (const SiliconMap& m : kSiliconMaps) {
        if (m.name == name) {
            return &m;
        }
    }
    return nullptr;
}

}  // namespace gf::chip
