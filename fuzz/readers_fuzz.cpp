// Firmware files of every format into the image of an MSP430 and an MSPM0 chip.
#include <cstdint>
#include <span>

#include "chip/catalogue.h"
#include "chip/rules.h"
#include "image/firmwarefile.h"
#include "image/readers.h"

namespace {

// The name must be in the catalogue, since its entry is dereferenced. Ranges are applied only when
// the chip is not in MSPM0 mode.
gf::chip::ChipDescriptor applied(const char* name) {
    gf::chip::ChipDescriptor d;
    const auto e = gf::chip::findChip(name);
    gf::chip::chooseChip(d, name, e->position, e->series->family);
    if (!d.mspm0Mode) {
        gf::chip::applyRanges(d);
    }
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    static const auto msp430 = applied("MSP430F5359");
    static const auto mspm0 = applied("MSPM0G3507xx");
    // One image buffer persists across inputs, so each reader writes over whatever earlier inputs
    // left in it.
    static gf::image::ImageBuffers image;
    const auto text = std::span(data + 1, size - 1);
    // Byte 0's top bit picks the chip and its value modulo 6 picks the reader. The S-record reader
    // is also given the whole byte.
    const auto& chip = (data[0] & 0x80) != 0 ? mspm0 : msp430;
    int asked = 0;
    // The answer is yes for the first 49 calls and no from the 50th on, so a reader that keeps
    // asking is eventually told no.
    const gf::image::LineQuestion ask = [&](int, int) { return ++asked < 50; };
    switch (data[0] % 6) {
        case 0:
            gf::image::readIntelHex(text, image, chip, ask);
            break;
        case 1:
            gf::image::readSrecord(text, image, chip, data[0], ask);
            break;
        case 2:
            gf::image::readTiTxtMsp430(text, image, ask);
            break;
        case 3:
            gf::image::readTiTxtMspm0(text, image, mspm0, ask);
            break;
        case 4:
            gf::image::readBinary(text, image);
            break;
        default:
            gf::image::formatByContent(text);
            gf::image::readElf(text, image, chip);
            break;
    }
    return 0;
}
