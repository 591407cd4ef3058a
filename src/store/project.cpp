/*
 * Turns ProjectData into the project byte stream, reads it back, and checks a restored memory map
 * against the project. Writer and Reader mirror each other field by field. Writer appends
 * little-endian values and XOR-scrambled text and sections while summing every byte. Reader
 * consumes the same layout, sums what it reads and notes any read past the end. The stream is a
 * 354-byte header, then a 2150-byte pad from random, then tagged setup, main, information and BSL
 * sections scrambled with the pad and per-section keys, then a 32-bit sum of all those bytes and a
 * 256-byte random tail.
 */
#include "store/project.h"

#include <algorithm>
#include <cstring>

#include "base/strformat.h"

namespace gf::store {

namespace {

// The four fixed keys. Each differs from every character its fields can hold: no file name
// (the name part, without folder), chip name or model name contains '/', and no tag contains
// its tag key.
constexpr std::uint8_t kTextKey = '/';
constexpr std::uint8_t kCfgTagKey = 0xA5;
constexpr std::uint8_t kMfmTagKey = 0x5A;
constexpr std::uint8_t kAreaTagKey = 0x3C;

// Only these six bytes are compared on load; the two bytes written after them are read but not
// checked.
constexpr char kMagic[] = "Orbeln";
// Both section codecs draw a new key after this many data bytes, so they only use pad bytes 0 to
// 1023.
constexpr std::size_t kRekeyEvery = 1024;

class Writer {
  public:
    // Every byte written goes through here, so the sum covers keys, pad and tags as well as data.
    void byte(std::uint8_t b) {
        out.push_back(b);
        sum += b;
    }
    void zeros(std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            byte(0);
        }
    }
    void u16(std::uint16_t v) {
        byte(static_cast<std::uint8_t>(v));
        byte(static_cast<std::uint8_t>(v >> 8));
    }
    void u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            byte(static_cast<std::uint8_t>(v >> (8 * i)));
        }
    }
    // Cuts the text to `field` bytes and zero-fills the rest. For example, a 5-byte model name
    // takes 5 scrambled bytes and 11 zeros of its 16.
    void text(const std::string& s, std::size_t field, std::uint8_t key) {
        const std::size_t n = std::min(s.size(), field);
        for (std::size_t i = 0; i < n; ++i) {
            byte(static_cast<std::uint8_t>(s[i]) ^ key);
        }
        zeros(field - n);
    }
    // Data scrambled with the pad and a section key that is renewed every 1024 bytes.
    void section(std::span<const std::uint8_t> data, const std::vector<std::uint8_t>& pad,
                 RandomSource& random) {
        auto key = static_cast<std::uint8_t>(random.below(255));
        byte(key);
        std::size_t j = 0;
        for (const std::uint8_t d : data) {
            byte(d ^ pad[j] ^ key);
            // A key byte follows every 1024th data byte, even the last one: 2048 data bytes give 1
            // + 2048 + 2 = 2051 bytes, as projectSectionBytes counts.
            if (++j == kRekeyEvery) {
                key = static_cast<std::uint8_t>(random.below(255));
                byte(key);
                j = 0;
            }
        }
    }
    std::vector<std::uint8_t> out;
    std::uint32_t sum = 0;
};

// Reading past the end repeats the last byte, as the format's reader always did; `past`
// records that it happened, so a truncated file is never taken for a good one.
class Reader {
  public:
    explicit Reader(std::span<const std::uint8_t> file) : file_(file) {}
    // Every byte read, skipped ones included, is added to sum unless `summed` is false.
    std::uint8_t byte(bool summed = true) {
        if (at_ < file_.size()) {
            last_ = file_[at_++];
        } else {
            past = true;
        }
        if (summed) {
            sum += last_;
        }
        return last_;
    }
    void skip(std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            byte();
        }
    }
    std::uint16_t u16() {
        const std::uint16_t lo = byte();
        return static_cast<std::uint16_t>(lo | byte() << 8);
    }
    std::uint32_t u32(bool summed = true) {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            v |= std::uint32_t{byte(summed)} << (8 * i);
        }
        return v;
    }
    // Always consumes the whole field, so the position and the sum stay in step. Characters stop
    // at the first zero byte, which kTextKey keeps out of a scrambled name.
    std::string text(std::size_t field, std::uint8_t key) {
        std::string s;
        bool ended = false;
        for (std::size_t i = 0; i < field; ++i) {
            const std::uint8_t b = byte();
            ended = ended || b == 0;
            if (!ended) {
                s.push_back(static_cast<char>(b ^ key));
            }
        }
        return s;
    }
    // True only when all three bytes, unscrambled with `key`, equal `expected`.
    bool tag(const char* expected, std::uint8_t key) {
        bool same = true;
        for (int i = 0; i < 3; ++i) {
            same = same && (byte() ^ key) == static_cast<std::uint8_t>(expected[i]);
        }
        return same;
    }
    // Undoes Writer::section; the key bytes read here are summed like the data.
    void section(std::vector<std::uint8_t>& into, std::size_t n,
                 const std::vector<std::uint8_t>& pad) {
        into.resize(n);
        std::uint8_t key = byte();
        std::size_t j = 0;
        for (std::size_t i = 0; i < n; ++i) {
            into[i] = byte() ^ pad[j] ^ key;
            if (++j == kRekeyEvery) {
                key = byte();
                j = 0;
            }
        }
    }
    std::uint32_t sum = 0;
    bool past = false;

  private:
    std::span<const std::uint8_t> file_;
    std::size_t at_ = 0;
    std::uint8_t last_ = 0;
};

}  // namespace

std::vector<std::uint8_t> writeProject(const ProjectData& d, RandomSource& random) {
    // The pad is filled before anything is written, and the same pad is stored in the file and
    // used to scramble every section.
    std::vector<std::uint8_t> pad(kPadSize);
    for (auto& p : pad) {
        p = static_cast<std::uint8_t>(random.below(255));
    }
    Writer w;
    for (int i = 0; i < 6; ++i) {
        w.byte(static_cast<std::uint8_t>(kMagic[i]));
    }
    w.byte(2);
    w.byte(13);
    w.text(d.modelName, 16, kTextKey);
    w.text(d.chipName, 20, kTextKey);
    w.text(d.fileName, 48, kTextKey);
    w.zeros(32);
    w.u32(d.imageAcc32);
    w.u32(d.fileAcc32);
    w.u32(d.fileCrc32);
    w.u32(d.blankCrc);
    w.u32(d.imageCrc32Ti);
    w.zeros(12);
    w.u32(static_cast<std::uint32_t>(d.countLimit));
    w.u32(d.fileLow);
    w.u32(d.fileHigh);
    w.zeros(88);
    w.byte(d.flags1);
    w.byte(0);
    w.u32(d.mainBytes);
    w.u16(d.infoSize);
    w.zeros(16);
    w.u32(d.mainStart);
    w.u32(d.infoStart);
    w.u32(d.bslStart);
    w.u16(d.serialIncrement);
    w.u32(d.serialStart);
    w.zeros(7);
    w.byte(d.flags2);
    // Each check word is widened to four bytes; readProject keeps the low 16 bits.
    for (const std::uint16_t word : d.checkWords) {
        w.u32(word);
    }
    w.zeros(16);
    for (const std::uint8_t p : pad) {
        w.byte(p);
    }
    w.text("CFG", 3, kCfgTagKey);
    // The setup payload has a single key and no rekeying. It is zero-padded or cut to 2049 bytes,
    // and pad[i] reaches index 2048, inside the 2150-byte pad.
    const auto key = static_cast<std::uint8_t>(random.below(255));
    w.byte(key);
    for (std::size_t i = 0; i < kConfigPayloadSize; ++i) {
        const std::uint8_t b = i < d.config.size() ? d.config[i] : 0;
        w.byte(b ^ pad[i] ^ key);
    }
    w.text("MFM", 3, kMfmTagKey);
    // An empty main section writes neither key nor data. The reader skips the section only when
    // the header's mainBytes is 0, so the two must agree.
    if (!d.main.empty()) {
        w.section(d.main, pad, random);
    }
    w.text("EEP", 3, kAreaTagKey);
    // The area length goes out as 16 bits before the scrambled bytes.
    w.u16(static_cast<std::uint16_t>(d.info.size()));
    if (!d.info.empty()) {
        w.section(d.info, pad, random);
    }
    w.text("BSL", 3, kAreaTagKey);
    w.u16(static_cast<std::uint16_t>(d.bsl.size()));
    if (!d.bsl.empty()) {
        w.section(d.bsl, pad, random);
    }
    // The sum covers every byte written so far and is stored little-endian. The 256-byte tail from
    // random.next() follows it and is not summed.
    std::vector<std::uint8_t> out = std::move(w.out);
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<std::uint8_t>(w.sum >> (8 * i)));
    }
    for (int i = 0; i < 256; ++i) {
        out.push_back(static_cast<std::uint8_t>(random.next()));
    }
    return out;
}

// A bad magic returns at once, and so does a main size over kMaxMainBytes, with a reason.
// Otherwise the first failing tag sets the code, an early end overrides it, and only a file with
// every tag matching is checked against its stored sum.
int readProject(std::span<const std::uint8_t> file, ProjectData& d, std::string& reason) {
    Reader r(file);
    // Checked on the raw span, so a file under six bytes is refused before the Reader reads
    // anything.
    if (file.size() < 6 || std::memcmp(file.data(), kMagic, 6) != 0) {
        return PROJECT_BAD_MAGIC;
    }
    // Skipped bytes are still summed, because Writer summed them.
    r.skip(6 + 2);
    d.modelName = r.text(16, kTextKey);
    d.chipName = r.text(20, kTextKey);
    d.fileName = r.text(48, kTextKey);
    r.skip(32);
    d.imageAcc32 = r.u32();
    d.fileAcc32 = r.u32();
    d.fileCrc32 = r.u32();
    d.blankCrc = r.u32();
    d.imageCrc32Ti = r.u32();
    r.skip(12);
    d.countLimit = static_cast<std::int32_t>(r.u32());
    d.fileLow = r.u32();
    d.fileHigh = r.u32();
    r.skip(88);
    d.flags1 = r.byte();
    r.skip(1);
    d.mainBytes = r.u32();
    d.infoSize = r.u16();
    r.skip(16);
    d.mainStart = r.u32();
    d.infoStart = r.u32();
    d.bslStart = r.u32();
    d.serialIncrement = r.u16();
    d.serialStart = r.u32();
    r.skip(7);
    d.flags2 = r.byte();
    for (std::uint16_t& word : d.checkWords) {
        word = static_cast<std::uint16_t>(r.u32());
    }
    r.skip(16);
    std::vector<std::uint8_t> pad(kPadSize);
    for (auto& p : pad) {
        p = r.byte();
    }
    // A size beyond the buffers would have the reader repeat the last byte for ever.
    if (d.mainBytes > kMaxMainBytes) {
        // Reported under the sum code, with the size given in reason.
        reason =
            "its main flash size of " + std::to_string(d.mainBytes) + " bytes exceeds the image";
        return PROJECT_BAD_SUM;
    }

    int result = PROJECT_OK;
    if (!r.tag("CFG", kCfgTagKey)) {
        result = PROJECT_BAD_CFG;
    } else {
        const std::uint8_t key = r.byte();
        d.config.resize(kConfigPayloadSize);
        for (std::size_t i = 0; i < kConfigPayloadSize; ++i) {
            d.config[i] = r.byte() ^ pad[i] ^ key;
        }
    }
    if (!r.tag("MFM", kMfmTagKey)) {
        // Keeps the first failure code: a bad CFG tag followed by a bad MFM tag still returns
        // PROJECT_BAD_CFG.
        result = result == PROJECT_OK ? PROJECT_BAD_MFM : result;
    } else if (d.mainBytes > 0) {
        r.section(d.main, d.mainBytes, pad);
    }
    for (const auto& [name, into] :
         {std::pair<const char*, std::vector<std::uint8_t>*>{"EEP", &d.info},
          std::pair<const char*, std::vector<std::uint8_t>*>{"BSL", &d.bsl}}) {
        if (!r.tag(name, kAreaTagKey)) {
            result = result == PROJECT_OK ? PROJECT_BAD_AREA : result;
            continue;
        }
        const std::uint16_t length = r.u16();
        // After the file runs out, a length read from repeated bytes can be as large as 0xFFFF;
        // skipping the section avoids building it from the repeated last byte.
        if (length > 0 && !r.past) {
            r.section(*into, length, pad);
        }
    }
    // The sum is taken before the stored value, which is read unsummed, matching Writer appending
    // it after summing.
    const std::uint32_t sum = r.sum;
    const std::uint32_t stored = r.u32(false);
    // A truncated file is reported as ending early even if a tag also failed.
    if (r.past) {
        reason = "the file ends early";
        return PROJECT_BAD_SUM;
    }
    if (result != PROJECT_OK) {
        return result;
    }
    // A single changed data byte shifts the sum and gives PROJECT_BAD_SUM even though every tag
    // matched.
    return stored == sum ? PROJECT_OK : PROJECT_BAD_SUM;
}

namespace {

// The header repeats some fields of the setup record; both were written from one chip.
std::string headerProblem(const ProjectData& d, const ProjectMap& m) {
    // For example, sizeKib 256 needs a mainBytes of 262144.
    if (d.mainBytes != m.sizeKib * 1024U) {
        return strformat("its main flash size of %u bytes differs from the %u KiB of its setup",
                         d.mainBytes, m.sizeKib);
    }
    // Checked in this order; the first disagreement is the one named.
    const struct {
        const char* field;
        std::uint32_t header;
        std::uint32_t record;
    } fields[] = {{"main start", d.mainStart, m.mainStart},
                  {"information start", d.infoStart, m.infoStart},
                  {"BSL start", d.bslStart, m.bslStart},
                  {"information size", d.infoSize, m.infoSize}};
    for (const auto& f : fields) {
        if (f.header != f.record) {
            return strformat("its %s 0x%x differs from the 0x%x of its setup", f.field, f.header,
                             f.record);
        }
    }
    return {};
}

std::string mainProblem(const ProjectMap& m, bool mspm0) {
    if (m.mainStart > m.mainEnd) {
        return strformat("its main start 0x%.6x lies above its main end 0x%.6x", m.mainStart,
                         m.mainEnd);
    }
    // MSPM0 main flash sits at the start of the main buffer; MSP430 addresses index it.
    const std::uint64_t base = mspm0 ? m.mainStart : 0;
    // mainEnd is at or above mainStart here, so the subtraction cannot wrap. For MSP430, a mainEnd
    // of 0x1FFFFF passes and 0x200000 fails.
    if (std::uint64_t{m.mainEnd} - base >= kMaxMainBytes) {
        return strformat("its main end 0x%.6x lies beyond the image", m.mainEnd);
    }
    // For MSPM0 this reduces to a size over 2 MiB. For MSP430, for example, 256 KiB from 0x4000
    // ends at 0x44000, inside the image.
    if (std::uint64_t{m.mainStart} - base + m.sizeKib * 1024ULL > kMaxMainBytes) {
        return strformat("its main flash of %u KiB from 0x%.6x reaches beyond the image", m.sizeKib,
                         m.mainStart);
    }
    return {};
}

std::string infoProblem(const ProjectData& d, const ProjectMap& m, bool mspm0) {
    if (mspm0) {
        // For example, 129 blocks make 16512 bytes, more than the 16384 of the NONMAIN buffer.
        if (m.infoSegments * 128U > kMaxNonmainBytes) {
            return strformat("its NONMAIN area of %u blocks exceeds the NONMAIN buffer",
                             m.infoSegments);
        }
        // For MSPM0 only the block count and the section size are checked; no address is compared
        // with the image.
        if (d.info.size() != m.infoSize) {
            return strformat("its data-flash section holds %zu bytes, not the %u of its setup",
                             d.info.size(), m.infoSize);
        }
        return {};
    }
    // Zero segments means no information memory, so the section must be empty.
    if (m.infoSegments == 0) {
        return d.info.empty() ? std::string{}
                              : strformat(
                                    "its information section holds %zu bytes but its map "
                                    "has no information memory",
                                    d.info.size());
    }
    // Computed in 64 bits to catch an end past 32 bits: a start of 0xFFFFFF80 with 2 segments ends
    // at 0x10000007F.
    if (std::uint64_t{m.infoStart} + m.infoSegments * 128U - 1 > 0xFFFFFFFFULL) {
        return strformat("its information end lies before its start 0x%.8x", m.infoStart);
    }
    if (d.info.size() != m.infoSize) {
        return strformat("its information section holds %zu bytes, not the %u of its setup",
                         d.info.size(), m.infoSize);
    }
    // MSP430 addresses index the same 2 MiB image, so the information memory must end inside it.
    if (std::uint64_t{m.infoStart} + d.info.size() > kMaxMainBytes) {
        return strformat("its information memory from 0x%.6x lies beyond the image", m.infoStart);
    }
    return {};
}

}  // namespace

std::string mapProblem(const ProjectData& d, const ProjectMap& m) {
    // The flag decides where the information section goes, the family how addresses map.
    const bool mspm0 = (d.flags2 & 0x20) != 0;
    if (mspm0 != ((m.family & 0xF0) == 0xE0)) {
        return strformat("its MSPM0 flag disagrees with its family code 0x%.2x", m.family);
    }
    // Each check runs only while no earlier one has found a problem, so at most one problem is
    // returned.
    std::string problem = headerProblem(d, m);
    if (problem.empty()) {
        problem = mainProblem(m, mspm0);
    }
    if (problem.empty()) {
        problem = infoProblem(d, m, mspm0);
    }
    // BSL addresses are 16-bit: the section must not run past them into the rest of the image.
    if (problem.empty() && std::uint64_t{m.bslStart} + d.bsl.size() > 0x10000) {
        problem = strformat("its BSL section of %zu bytes from 0x%.4x runs past address 0xffff",
                            d.bsl.size(), m.bslStart);
    }
    return problem;
}

}  // namespace gf::store
