/*
 * Encodes and decodes the record and the 2048-byte setup block at the fixed offsets named in
 * setup.h. buildRecord zero-fills the record and writes every named field. buildSetupBlock nests a
 * record at offset 4 and adds the block fields, then derives its protection in a set order:
 * complement, random fill, link check, byte sum, and a copy of the first 512 bytes.
 * setupBlockIntact re-derives those checks, and readRecord and readSetupBlock reverse the
 * encoders, returning default values when the input is too short. The random bytes, the type code
 * and the permission byte are written but not read back.
 */
#include "link/setup.h"

#include <algorithm>

#include "base/bytes.h"
#include "base/checks.h"

namespace gf::link {

namespace {

// A text field cut to its slot and NUL-padded; an empty text is sent as "?".
void putText(std::span<std::uint8_t> slot, const std::string& text) {
    // The slot is zeroed first, so a shorter text is NUL-padded. A text as long as the slot or
    // longer fills it with no NUL; for example, a 20-character chip name keeps its first 16
    // characters.
    std::fill(slot.begin(), slot.end(), 0);
    // An empty text would leave the slot all zero, whereas "?" puts one visible character in it.
    const std::string shown = text.empty() ? std::string("?") : text;
    std::copy_n(shown.begin(), std::min(shown.size(), slot.size()), slot.begin());
}

std::string getText(std::span<const std::uint8_t> slot) {
    // The text runs up to the first NUL or to the slot end, so a slot filled without a NUL is read
    // back in full.
    const auto end = std::find(slot.begin(), slot.end(), std::uint8_t{0});
    return {slot.begin(), end};
}

}  // namespace

void buildRecord(std::span<std::uint8_t> r, const RecordValues& v, RandomSource& random) {
    using namespace record;
    // Zero-filling first leaves bytes that have no named field, such as 8..9 and 76..95, at zero.
    std::fill_n(r.begin(), kRecordSize, 0);
    r[kProjectA] = v.projectA;
    r[kChipFlags] = v.chipFlags;
    r[kInfoSegments] = v.infoSegments;
    r[kTypeCode] = kProgrammerTypeCode;
    r[kFamily] = v.target.family;
    r[kVariant] = v.target.variant;
    // Three random bytes are drawn on every call, so two records built from the same values differ
    // at offsets 6, 10 and 11.
    r[kRandom0] = random.byte();
    r[kAutoDetect] = v.autoDetect;
    r[kRandom1] = random.byte();
    r[kRandom2] = random.byte();
    r[kChipIn] = v.chipIn;
    r[kChipOut] = v.chipOut;
    // Example: with blankError and offsetFlag set and displayFlag clear, this byte is 0x80 | 0x10
    // = 0x90.
    r[kCheckFlags] = static_cast<std::uint8_t>((v.blankError ? kBlankErrorFlag : 0) |
                                               (v.displayFlag ? kDisplayFlag : 0) |
                                               (v.offsetFlag ? kOffsetFlag : 0));
    r[kSubfamily] = v.subfamily;
    putLe16(r, kSizeKib, v.sizeKib);
    putLe16(r, kInfoSize, v.infoSize);
    putLe16(r, kProjectB, v.projectB);
    putLe16(r, kProjectC, v.projectC);
    putLe32(r, kMainStart, v.mainStart);
    putLe32(r, kInfoStart, v.infoStart);
    r[kInterface] = v.interfaceByte;
    r[kFuse] = v.fuseCode;
    r[kInfoErase] = v.infoEraseCode;
    // This byte is derived from chipFlags rather than stored separately; for example, chipFlags
    // 0xFF gives 0x6C here.
    r[kPermissions] = static_cast<std::uint8_t>(v.chipFlags & kPermissionMask);
    putLe16(r, kOptionWord, v.optionWord);
    putLe16(r, kBslStart, v.bslStart);
    putLe16(r, kBslEnd, v.bslEnd);
    putLe32(r, kMainEnd, v.mainEnd);
    r[kPowerUp] = v.powerUp;
    r[kPowerDown] = v.powerDown;
    putLe16(r, kMainLinkCheck, v.mainLinkCheck);
    putLe16(r, kMainAcc16, v.mainAcc16);
    putLe16(r, kInfoLinkCheck, v.infoLinkCheck);
    putLe16(r, kInfoAcc16, v.infoAcc16);
    putLe16(r, kBslLinkCheck, v.bslLinkCheck);
    putLe16(r, kBslAcc16, v.bslAcc16);
    putLe16(r, kTckSpeed, v.tckSpeed);
    putLe16(r, kSbwDelay, v.sbwDelay);
    putLe32(r, kMainCrc32Ti, v.mainCrc32Ti);
    putLe32(r, kBlankCrc, v.blankCrc);
    putLe16(r, kNonmainLinkCheck, v.nonmainLinkCheck);
    putLe16(r, kNonmainAcc16, v.nonmainAcc16);
}

RecordValues readRecord(std::span<const std::uint8_t> r) {
    using namespace record;
    RecordValues v;
    // An input that is too short yields default values, including projectB 1024, rather than a
    // partial read.
    if (r.size() < kRecordSize) {
        return v;
    }
    v.projectA = r[kProjectA];
    v.chipFlags = r[kChipFlags];
    v.infoSegments = r[kInfoSegments];
    v.target = {r[kFamily], r[kVariant]};
    v.autoDetect = r[kAutoDetect];
    v.chipIn = r[kChipIn];
    v.chipOut = r[kChipOut];
    v.blankError = (r[kCheckFlags] & kBlankErrorFlag) != 0;
    v.displayFlag = (r[kCheckFlags] & kDisplayFlag) != 0;
    v.offsetFlag = (r[kCheckFlags] & kOffsetFlag) != 0;
    v.subfamily = r[kSubfamily];
    v.sizeKib = getLe16(r, kSizeKib);
    v.infoSize = getLe16(r, kInfoSize);
    v.projectB = getLe16(r, kProjectB);
    v.projectC = getLe16(r, kProjectC);
    v.mainStart = getLe32(r, kMainStart);
    v.infoStart = getLe32(r, kInfoStart);
    v.interfaceByte = r[kInterface];
    v.fuseCode = r[kFuse];
    v.infoEraseCode = r[kInfoErase];
    v.optionWord = getLe16(r, kOptionWord);
    v.bslStart = getLe16(r, kBslStart);
    v.bslEnd = getLe16(r, kBslEnd);
    v.mainEnd = getLe32(r, kMainEnd);
    v.powerUp = r[kPowerUp];
    v.powerDown = r[kPowerDown];
    v.mainLinkCheck = getLe16(r, kMainLinkCheck);
    v.mainAcc16 = getLe16(r, kMainAcc16);
    v.infoLinkCheck = getLe16(r, kInfoLinkCheck);
    v.infoAcc16 = getLe16(r, kInfoAcc16);
    v.bslLinkCheck = getLe16(r, kBslLinkCheck);
    v.bslAcc16 = getLe16(r, kBslAcc16);
    v.tckSpeed = getLe16(r, kTckSpeed);
    v.sbwDelay = getLe16(r, kSbwDelay);
    v.mainCrc32Ti = getLe32(r, kMainCrc32Ti);
    v.blankCrc = getLe32(r, kBlankCrc);
    v.nonmainLinkCheck = getLe16(r, kNonmainLinkCheck);
    v.nonmainAcc16 = getLe16(r, kNonmainAcc16);
    return v;
}

void buildSetupBlock(std::span<std::uint8_t> b, const RecordValues& record, const BlockValues& v,
                     RandomSource& random) {
    using namespace setup;
    // The block is zero-filled first, so every byte not written below, including the gaps between
    // fields, is zero before the complement and the checks are computed.
    std::fill_n(b.begin(), kSetupBlockSize, 0);
    std::copy(kSetupSignature.begin(), kSetupSignature.end(), b.begin() + kSignature);
    buildRecord(b.subspan(kRecord, kRecordSize), record, random);
    b[kSerialMode] = v.serialMode;
    b[kSerialLength] = v.serialLength;
    putLe16(b, kSerialStep, v.serialStep);
    putLe32(b, kSerialAddress, v.serialAddress);
    putLe32(b, kSerialFirst, v.serialFirst);
    putLe32(b, kSerialHigh, v.serialHigh);
    b[kCountLimited] = v.countLimited ? kCountLimitOn : 0;
    // When the count is not limited, the limit field holds 0xFFFFFFFF whatever countLimit is.
    putLe32(b, kCountLimit, v.countLimited ? v.countLimit : 0xFFFFFFFF);
    // The complement is taken before the display words and vectors overwrite its end: the
    // complement of bytes 0..59 remains.
    for (std::size_t i = 0; i < kComplementLength; ++i) {
        // This step must follow the signature and record writes, because bytes 0..79 are
        // complemented as they stand at this point.
        b[kComplement + i] = static_cast<std::uint8_t>(~b[i]);
    }
    putLe16(b, kDisplayWord1, v.displayWord1);
    putLe16(b, kDisplayWord2, v.displayWord2);
    std::copy(v.vectors.begin(), v.vectors.end(), b.begin() + kVectors);
    putText(b.subspan(kChipName, kChipNameLength), v.chipName);
    putText(b.subspan(kFileName, kFileNameLength), v.fileName);
    // Bytes 304..507 get fresh random bytes on every build. Two blocks built from the same values
    // therefore differ there, and also in the checks that cover them.
    for (std::size_t i = kRandomFill; i < kLinkCheck; ++i) {
        b[i] = random.byte();
    }
    // The link check covers bytes 0..507. The byte sum on the next line covers 0..509, which
    // includes this link check, so it must be computed after it.
    putLe16(b, kLinkCheck, checks::linkCheck(b.first(kLinkCheck)));
    putLe16(b, kByteSum, static_cast<std::uint16_t>(checks::byteSum(b.first(kByteSum))));
    // The copy runs after both checks, so bytes 512..1023 repeat them too; setupBlockIntact
    // compares the two halves.
    std::copy_n(b.begin(), kCopy, b.begin() + kCopy);
    // Where the nonmain span is shorter than 1024 bytes, the rest of bytes 1024..2047 stays 0xFF.
    std::fill_n(b.begin() + kNonmain, kNonmainLength, 0xFF);
    std::copy_n(v.nonmain.begin(), std::min(v.nonmain.size(), kNonmainLength),
                b.begin() + kNonmain);
}

bool setupBlockIntact(std::span<const std::uint8_t> b) {
    using namespace setup;
    // The size is checked first, so the later reads never run on a short span. A block passes only
    // if all four checks after it hold.
    return b.size() >= kSetupBlockSize &&
           std::equal(kSetupSignature.begin(), kSetupSignature.end(), b.begin() + kSignature) &&
           checks::linkCheck(b.first(kLinkCheck)) == getLe16(b, kLinkCheck) &&
           static_cast<std::uint16_t>(checks::byteSum(b.first(kByteSum))) == getLe16(b, kByteSum) &&
           std::equal(b.begin(), b.begin() + kCopy, b.begin() + kCopy);
}

SetupValues readSetupBlock(std::span<const std::uint8_t> b) {
    using namespace setup;
    SetupValues s;
    if (b.size() < kSetupBlockSize) {
        return s;
    }
    s.record = readRecord(b.subspan(kRecord, kRecordSize));
    BlockValues& v = s.block;
    v.serialMode = b[kSerialMode];
    v.serialLength = b[kSerialLength];
    v.serialStep = getLe16(b, kSerialStep);
    v.serialAddress = getLe32(b, kSerialAddress);
    v.serialFirst = getLe32(b, kSerialFirst);
    v.serialHigh = getLe32(b, kSerialHigh);
    // Only the exact value kCountLimitOn counts as limited; any other byte reads as unlimited.
    v.countLimited = b[kCountLimited] == kCountLimitOn;
    v.countLimit = getLe32(b, kCountLimit);
    v.displayWord1 = getLe16(b, kDisplayWord1);
    v.displayWord2 = getLe16(b, kDisplayWord2);
    std::copy_n(b.begin() + kVectors, kVectorSize, v.vectors.begin());
    v.chipName = getText(b.subspan(kChipName, kChipNameLength));
    v.fileName = getText(b.subspan(kFileName, kFileNameLength));
    // This span points into b, so b must stay alive for as long as the returned nonmain is used.
    v.nonmain = b.subspan(kNonmain, kNonmainLength);
    return s;
}

}  // namespace gf::link
