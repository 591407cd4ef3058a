/*
 * Converts between the shared Job and the link layer's values. recordValues and blockValues gather
 * the chip descriptor, option fields, project values, serial settings and image into the record
 * and the per-channel block, and restoreFromSetupBlock writes a received setup block back into the
 * same Job members. The serial fields of a block depend on which channels are found, and their
 * interleaving matches the numbers Numbering::boxUnit rebuilds.
 */
#include "ops/job.h"

#include <algorithm>

#include "base/bytes.h"
#include "ops/numbering.h"

namespace gf::ops {

link::Target target(const Job& job) {
    return {job.chip.family, job.chip.variant};
}

// The checksums come in as a parameter instead of job.sums, so a caller can send the sums of
// another image; the display flag uses these sums too, while the image it reads is always
// job.image.
link::RecordValues recordValues(const Job& job, const image::Checksums& s) {
    const chip::ChipDescriptor& c = job.chip;
    const chip::OptionFields& o = job.options;
    link::RecordValues v;
    v.projectA = job.project.byteA;
    v.chipFlags = c.chipFlags;
    v.offsetFlag = c.offsetFlag;
    v.infoSegments = c.infoSegments;
    v.target = target(job);
    v.autoDetect = o.autoDetect;
    v.chipIn = o.chipIn;
    v.chipOut = o.chipOut;
    v.blankError = o.blankError;
    v.displayFlag = image::displayWords(o.checksumDisplay, c.isMspm0(), s, job.image).flag;
    v.subfamily = c.subfamily;
    v.sizeKib = c.sizeKib;
    v.infoSize = c.infoSize;
    v.projectB = job.project.wordB;
    v.projectC = job.project.wordC;
    v.mainStart = c.mainStart;
    v.infoStart = c.infoStart;
    v.interfaceByte = o.interfaceByte;
    v.fuseCode = o.fuseCode;
    v.infoEraseCode = o.infoEraseCode;
    v.optionWord = c.optionWord;
    v.bslStart = c.bslStart;
    v.bslEnd = c.bslEnd;
    v.mainEnd = c.mainEnd;
    v.powerUp = o.powerUp;
    v.powerDown = o.powerDown;
    v.mainLinkCheck = s.mainLinkCheck;
    v.mainAcc16 = s.mainAcc16;
    v.infoLinkCheck = s.infoLinkCheck;
    v.infoAcc16 = s.infoAcc16;
    v.bslLinkCheck = s.bslLinkCheck;
    v.bslAcc16 = s.bslAcc16;
    v.tckSpeed = o.tckSpeed;
    v.sbwDelay = o.sbwDelay;
    v.mainCrc32Ti = s.mainCrc32Ti;
    v.blankCrc = c.blankCrc;
    v.nonmainLinkCheck = s.nonmainLinkCheck;
    v.nonmainAcc16 = s.nonmainAcc16;
    return v;
}

link::BlockValues blockValues(const Job& job, int channel) {
    link::BlockValues b;
    const SerialSettings& sn = job.serial;
    b.serialMode = sn.mode;
    b.serialLength = sn.length;
    // The boxes interleave: each starts at its place among the found boxes, not at its
    // channel, so boxes on channels with a silent port between them never meet. A step
    // that does not fit its 16 bits was refused before the download.
    b.serialStep = static_cast<std::uint16_t>(
        sn.increment * static_cast<std::uint32_t>(job.channels.foundCount()));
    b.serialAddress = sn.address;
    // Example: start 100, increment 2, boxes found on channels 0, 2 and 5 give a step of 6;
    // channel 5, rank 2, numbers 104, 110, 116 while rank 0 takes 100, 106 and rank 1 takes 102,
    // 108.
    b.serialFirst =
        sn.start + static_cast<std::uint32_t>(rankAmongFound(job.channels, channel)) * sn.increment;
    b.serialHigh = sn.high;
    using enum chip::ControlId;
    b.countLimited = job.controls[CheckBoxCtrl].checked;
    b.countLimit = static_cast<std::uint32_t>(job.controls[SpinEditNum].value);
    // The operator's count limit wins; otherwise, with numbering on and a room set by
    // reserveForBoxes, the box is limited to that room, so it stops before its reserved numbers
    // run out.
    if (sn.mode != 0 && !b.countLimited && sn.boxRoom > 0) {
        b.countLimited = true;
        b.countLimit = sn.boxRoom;
    }
    const image::DisplayWords words =
        image::displayWords(job.options.checksumDisplay, job.chip.isMspm0(), job.sums, job.image);
    b.displayWord1 = words.first;
    b.displayWord2 = words.second;
    // Copies kVectorSize bytes from offset 0xFFE0, so the main buffer must be at least 0xFFE0 plus
    // kVectorSize bytes long.
    std::copy_n(job.image.main().begin() + 0xFFE0, link::kVectorSize, b.vectors.begin());
    b.chipName = job.chip.name;
    b.fileName = job.image.fileName;
    b.nonmain = job.image.nonmain().first(1024);
    return b;
}

bool restoreFromSetupBlock(Job& job, std::span<const std::uint8_t> block) {
    // A short block is refused before anything is written, so the Job stays as it was.
    if (block.size() < link::kSetupBlockSize) {
        return false;
    }
    const link::SetupValues setup = link::readSetupBlock(block);
    const link::RecordValues& r = setup.record;
    chip::ChipDescriptor& c = job.chip;
    chip::OptionFields& o = job.options;
    job.project.byteA = r.projectA;
    c.chipFlags = r.chipFlags;
    c.infoSegments = r.infoSegments;
    c.family = r.target.family;
    c.variant = r.target.variant;
    o.autoDetect = r.autoDetect;
    o.chipIn = r.chipIn;
    o.chipOut = r.chipOut;
    o.blankError = r.blankError;
    c.offsetFlag = r.offsetFlag;
    c.subfamily = r.subfamily;
    c.sizeKib = r.sizeKib;
    c.infoSize = r.infoSize;
    job.project.wordB = r.projectB;
    job.project.wordC = r.projectC;
    c.mainStart = r.mainStart;
    c.infoStart = r.infoStart;
    o.interfaceByte = r.interfaceByte;
    o.fuseCode = r.fuseCode;
    o.infoEraseCode = r.infoEraseCode;
    c.optionWord = r.optionWord;
    c.bslStart = r.bslStart;
    c.bslEnd = r.bslEnd;
    c.mainEnd = r.mainEnd;
    o.powerUp = r.powerUp;
    o.powerDown = r.powerDown;
    o.tckSpeed = static_cast<std::uint8_t>(r.tckSpeed);
    o.sbwDelay = static_cast<std::uint8_t>(r.sbwDelay);
    c.blankCrc = r.blankCrc;

    SerialSettings& sn = job.serial;
    sn.mode = setup.block.serialMode;
    // Any stored length other than 8 becomes 4; the increment and boxRoom are not restored and
    // keep their current values.
    sn.length = setup.block.serialLength == 8 ? 8 : 4;
    sn.address = setup.block.serialAddress;
    sn.start = setup.block.serialFirst;
    sn.high = setup.block.serialHigh;

    std::copy(setup.block.nonmain.begin(), setup.block.nonmain.end(), job.image.nonmain().begin());
    // The ends follow from the starts and the sizes the block carries.
    c.infoEnd = c.infoStart + c.infoSegments * 128U - 1;
    // An end below the start gives a size of 0, and the next line then sets bslEnd to bslStart, so
    // an empty BSL range ends where it starts.
    c.bslSize = static_cast<std::uint16_t>(c.bslEnd >= c.bslStart ? c.bslEnd - c.bslStart + 1 : 0);
    c.bslEnd = c.bslSize == 0 ? c.bslStart : static_cast<std::uint16_t>(c.bslStart + c.bslSize - 1);
    return r.displayFlag;
}

}  // namespace gf::ops
