// fw pack and fw show: upgrade files for the programmers' own firmware.
#include <cstdio>
#include <nlohmann/json.hpp>

#include "base/fileio.h"
#include "base/random.h"
#include "commands.h"
#include "jsonout.h"
#include "ops/fwupgrade.h"
#include "posixio/systemclock.h"

namespace gf::cli {

// Packs a raw image into an upgrade file with a clock-seeded random source, parses the result
// back, and writes it atomically only if that parse accepts it. Read, size and pack problems exit
// 2; only a failed write exits 1.
int packFirmware(const FirmwareOptions& o) {
    std::string error;
    const auto image = readFile(o.input, ops::kUpgradeMaxFile, error);
    if (!image) {
        std::fprintf(stderr, "gangflash-cli: %s\n", error.c_str());
        return kExitSetup;
    }
    // The image length must fit 16 bits: 65535 bytes pass, 65536 are refused.
    if (image->size() > 0xFFFF) {
        std::fprintf(stderr, "gangflash-cli: %s: an upgrade image holds at most 65535 bytes\n",
                     o.input.c_str());
        return kExitSetup;
    }
    SeededRandom random(posixio::clockSeed());
    const auto file = ops::packUpgradeFile(*image, o.endAddress, random);
    // The round trip checks the packed bytes with the same parser that fw show uses, so nothing
    // invalid reaches the output file.
    const ops::UpgradeFile check = ops::parseUpgradeFile(file);
    if (!check.valid) {
        std::fprintf(stderr, "gangflash-cli: cannot pack: %s\n", check.problem.c_str());
        return kExitSetup;
    }
    error = writeFileAtomically(o.output, file);
    if (!error.empty()) {
        std::fprintf(stderr, "gangflash-cli: %s\n", error.c_str());
        return kExitFailed;
    }
    return kExitOk;
}

int showFirmware(const FirmwareOptions& o) {
    std::string error;
    // The read limit is one byte above kUpgradeMaxFile, whereas pack reads with kUpgradeMaxFile
    // itself.
    const auto bytes = readFile(o.input, ops::kUpgradeMaxFile + 1, error);
    if (!bytes) {
        std::fprintf(stderr, "gangflash-cli: %s\n", error.c_str());
        return kExitSetup;
    }
    const ops::UpgradeFile u = ops::parseUpgradeFile(*bytes);
    if (o.common.json) {
        printJson(nlohmann::json{{"valid", u.valid},
                                 {"problem", u.problem},
                                 {"end_address", u.endAddress},
                                 {"length", u.length},
                                 {"blocks", u.valid ? u.blockCount() : 0}});
    } else if (u.valid) {
        std::printf("valid, end address 0x%04x, %u bytes, %d blocks\n", u.endAddress, u.length,
                    u.blockCount());
    } else {
        std::printf("not valid: %s\n", u.problem.c_str());
    }
    // An invalid file is still reported in full, but it exits 1.
    return u.valid ? kExitOk : kExitFailed;
}

}  // namespace gf::cli
