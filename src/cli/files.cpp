// load, convert and checksum.
#include <cstdio>
#include <nlohmann/json.hpp>

#include "base/checks.h"
#include "base/fileio.h"
#include "chip/catalogue.h"
#include "clioperator.h"
#include "commands.h"
#include "filestation.h"
#include "jsonout.h"
#include "logprinter.h"

namespace gf::cli {

namespace {

// Summarises the last load for JSON: the file's address span and sums, the checksums of each chip
// area, each line error with its status, and every range outside the chip together with the total
// of their sizes.
nlohmann::json loadJson(const Station& station) {
    const auto& image = station.image();
    const auto& sums = station.checksums();
    nlohmann::json errors = nlohmann::json::array();
    for (const image::LineError& e : station.lastRead().errors) {
        errors.push_back({{"line", e.line}, {"status", e.status}});
    }
    nlohmann::json outside = nlohmann::json::array();
    std::uint64_t outsideBytes = 0;
    for (const image::AddressRange& r : station.outsideChip()) {
        outside.push_back({{"first", r.first}, {"last", r.last}});
        outsideBytes += r.size();
    }
    return {
        {"loaded", image.fileLoaded},
        {"file_low", image.fileLow},
        {"file_high", image.fileHigh},
        {"file_acc32", image.fileAcc32},
        {"file_crc32", image.fileCrc32},
        {"main_link_check", sums.mainLinkCheck},
        {"main_acc16", sums.mainAcc16},
        {"main_acc32", sums.mainAcc32},
        {"main_crc32_ti", sums.mainCrc32Ti},
        {"info_link_check", sums.infoLinkCheck},
        {"info_acc16", sums.infoAcc16},
        {"bsl_link_check", sums.bslLinkCheck},
        {"bsl_acc16", sums.bslAcc16},
        {"nonmain_link_check", sums.nonmainLinkCheck},
        {"nonmain_acc16", sums.nonmainAcc16},
        {"bsl_present", image.bslPresent},
        {"nonmain_from_file", image.nonmainFromFile},
        {"dropped_bytes", station.lastRead().droppedBytes},
        {"data_bytes", station.lastRead().dataBytes},
        {"errors", errors},
        {"outside", outside},
        {"outside_bytes", outsideBytes},
    };
}

}  // namespace

int loadFile(const LoadOptions& options) {
    // Unlike showChip there is no --series fallback: a chip outside the catalogue is a setup
    // error.
    const auto entry = catalogueChip(options.chip);
    if (!entry) {
        return kExitSetup;
    }
    CliOperator op;
    // When abortOnError is set, the first line-error question is answered Abort; the exit status
    // then reflects this through lastRead().aborted.
    op.setAbortOnQuestion(options.abortOnError);
    FileStation files(op);
    Station& station = files.station();
    op.attach(station.log());
    // Log lines go to standard output, or to standard error beside JSON, or nowhere when quiet.
    LogPrinter printer(station, options.common.logOut());
    station.setObserver(&printer);
    station.setCommandLineMode(true);
    // The chip is selected before loading because outsideChip() and the area checksums are
    // measured against the map the selection sets.
    station.selectChip(entry->name(), entry->position, entry->series->family);

    std::error_code ec;
    // A missing input file is a setup error (exit 2), not a failed job.
    if (!std::filesystem::exists(options.file, ec)) {
        std::fprintf(stderr, "gangflash-cli: %s: No such file or directory\n",
                     options.file.c_str());
        return kExitSetup;
    }
    const bool loaded = station.loadFirmware(options.file);
    // A file without data would save an image of erased flash: it is a failed load.
    const bool empty = loaded && station.lastRead().noData();
    if (empty) {
        std::fprintf(stderr, "gangflash-cli: %s: the file holds no data\n", options.file.c_str());
    }
    // Bytes the chip has no place for would be missing from every output without a word.
    const bool outside = loaded && !station.outsideChip().empty() && !options.allowOutside;
    if (outside) {
        std::fprintf(stderr,
                     "gangflash-cli: %s holds data outside %s (see the log); --allow-outside "
                     "takes the rest anyway\n",
                     options.file.c_str(), options.chip.c_str());
    }
    // Outputs are written only from a load that succeeded, holds data and has no outside bytes,
    // unless --allow-outside accepted them.
    const bool usable = loaded && !empty && !outside;
    bool written = true;
    if (usable && options.outBin) {
        // The flag chooses binary output for outBin and text output for outTxt; written only falls
        // once a save fails, and both saves are still attempted.
        written = station.saveImage(*options.outBin, true) && written;
    }
    if (usable && options.outTxt) {
        written = station.saveImage(*options.outTxt, false) && written;
    }
    // Pending log lines are printed before the JSON result.
    printer.flush();
    if (options.common.json) {
        printJson(loadJson(station));
    }
    // A file whose line errors were answered OK can still produce output files, yet it exits 1;
    // exit 0 needs a usable load, every save done, no line errors and no abort.
    const bool clean = station.lastRead().errors.empty() && !station.lastRead().aborted;
    return usable && written && clean ? kExitOk : kExitFailed;
}

// Reads the raw file with a limit of 0x100000 bytes (1 MiB) and reports four checksums of its
// bytes as stored in the file, not of any chip image.
int fileChecksum(const CommonOptions& options, const std::filesystem::path& file) {
    std::string error;
    const auto bytes = readFile(file, 0x100000, error);
    if (!bytes) {
        std::fprintf(stderr, "gangflash-cli: %s\n", error.c_str());
        return kExitSetup;
    }
    const std::uint32_t acc32 = checks::byteSum(*bytes);
    const std::uint16_t link = checks::linkCheck(*bytes);
    const std::uint32_t crc = checks::crc32(*bytes);
    const std::uint32_t ti = checks::tiCrc32(*bytes);
    if (options.json) {
        printJson(nlohmann::json{{"size", bytes->size()},
                                 {"acc32", acc32},
                                 {"link_check", link},
                                 {"crc32", crc},
                                 {"crc32_ti", ti}});
    } else {
        std::printf("size %zu\nacc32 0x%08x\nlink check 0x%04x\ncrc32 0x%08x\ncrc32 (TI) 0x%08x\n",
                    bytes->size(), acc32, link, crc, ti);
    }
    return kExitOk;
}

}  // namespace gf::cli
