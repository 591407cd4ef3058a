#include "ops/job.h"

#include <algorithm>

namespace gf::ops {

link::Target target(const Job& job) {
    return {job.chip.family, job.chip.variant};
}

link::RecordValues recordValues(const Job& job) {
    const chip::ChipDescriptor& c = job.chip;
    const chip::OptionFields& o = job.options;
    const image::Checksums& s = job.sums;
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
    b.serialStep = static_cast<std::uint16_t>(sn.increment *
                                              static_cast<std::uint32_t>(job.channels.foundCount));
    b.serialAddress = sn.address;
    b.serialFirst = sn.start + static_cast<std::uint32_t>(channel) * sn.increment;
    b.serialHigh = sn.high;
    using enum chip::ControlId;
    b.countLimited = job.controls[CheckBoxCtrl].checked;
    b.countLimit = static_cast<std::uint32_t>(job.controls[SpinEditNum].value);
    const image::DisplayWords words =
        image::displayWords(job.options.checksumDisplay, job.chip.isMspm0(), job.sums, job.image);
    b.displayWord1 = words.first;
    b.displayWord2 = words.second;
    std::copy_n(job.image.main().begin() + 0xFFE0, link::kVectorSize, b.vectors.begin());
    b.chipName = job.chip.name;
    b.fileName = job.image.fileName;
    b.nonmain = job.image.nonmain().first(1024);
    return b;
}

}  // namespace gf::ops
