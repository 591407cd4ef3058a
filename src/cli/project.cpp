// project create, show and extract.
#include <cstdio>
#include <nlohmann/json.hpp>

#include "chip/catalogue.h"
#include "clioperator.h"
#include "commands.h"
#include "filestation.h"
#include "jsonout.h"
#include "logprinter.h"
#include "ops/serials.h"
#include "store/project.h"

namespace gf::cli {

namespace {

using enum chip::ControlId;

// A number in the JSON is a JSON number; a text that is none is null.
nlohmann::json serialStart(const std::string& text) {
    const auto number = ops::parseSerialNumber(text);
    return number ? nlohmann::json(*number) : nlohmann::json(nullptr);
}

// The JSON report is built from the station's current chip, image, checksums and controls. Even
// after a failed load it shows whatever the station holds. `result` selects the message: OK gives
// opened, bad magic gives not valid, negative gives "cannot be read", any other value gives
// corrupted.
nlohmann::json projectJson(const Station& s, int result) {
    const auto& c = s.chip();
    const auto& controls = s.model().controls;
    const char* message = result == store::PROJECT_OK          ? store::kProjectOpened
                          : result == store::PROJECT_BAD_MAGIC ? store::kProjectNotValid
                          : result < 0                         ? "cannot be read"
                                                               : store::kProjectCorrupted;
    return {{"result", result},
            {"message", message},
            {"chip", c.name},
            {"file_name", s.image().fileName},
            {"size_kib", c.sizeKib},
            {"main_start", c.mainStart},
            {"main_end", c.mainEnd},
            {"info_start", c.infoStart},
            {"info_end", c.infoEnd},
            {"bsl_start", c.bslStart},
            {"bsl_end", c.bslEnd},
            {"count_limit", controls[CheckBoxCtrl].checked ? controls[SpinEditNum].value : -1},
            {"main_acc32", s.checksums().mainAcc32},
            {"main_crc32_ti", s.checksums().mainCrc32Ti},
            {"file_acc32", s.image().fileAcc32},
            {"file_crc32", s.image().fileCrc32},
            {"mspm0", c.mspm0Mode},
            {"serial_start", serialStart(controls[SNEdit].text)},
            {"serial_on", controls[CheckBoxSN].checked}};
}

// `Session` relies on declaration order: `op` is built before `files`, which is constructed from
// it, and `files` before `printer`, which reads `files.station()`. The constructor then routes the
// station log to the operator, makes the printer the observer so log growth is printed, and
// switches to command-line mode.
struct Session {
    CliOperator op;
    FileStation files;
    LogPrinter printer;
    explicit Session(const CommonOptions& common)
        : files(op), printer(files.station(), common.logOut()) {
        op.attach(files.station().log());
        files.station().setObserver(&printer);
        files.station().setCommandLineMode(true);
    }
    Station& station() { return files.station(); }
};

}  // namespace

int createProject(const ProjectOptions& o) {
    // An unknown chip name ends with `kExitSetup` before any file is touched.
    const auto entry = catalogueChip(o.chip);
    if (!entry) {
        return kExitSetup;
    }
    // A project of the line is never replaced by accident.
    std::error_code ec;
    // `symlink_status` makes a dangling symlink at the output path count as existing, so it is not
    // written through without `--force`.
    if (!o.force && std::filesystem::exists(std::filesystem::symlink_status(o.out, ec))) {
        std::fprintf(stderr, "gangflash-cli: %s exists already; --force replaces it\n",
                     o.out.c_str());
        return kExitSetup;
    }
    // The window's count control takes 0..999999999; -1 stands for "no limit" only.
    if (o.countLimit < -1 || o.countLimit > 999999999) {
        std::fprintf(stderr, "gangflash-cli: --count-limit %d: give 0 to 999999999\n",
                     o.countLimit);
        return kExitSetup;
    }
    Session session(o.common);
    Station& s = session.station();
    // The chip is selected before the image loads, so the outside-chip check below measures the
    // image against this chip.
    s.selectChip(entry->name(), entry->position, entry->series->family);
    if (!s.loadFirmware(o.image)) {
        // Flushing first prints the log lines that explain why the image failed to load.
        session.printer.flush();
        return kExitSetup;
    }
    if (!s.outsideChip().empty() && !o.allowOutside) {
        session.printer.flush();
        std::fprintf(stderr,
                     "gangflash-cli: %s holds data outside %s (see the log); no project was "
                     "written (--allow-outside takes the rest anyway)\n",
                     o.image.c_str(), o.chip.c_str());
        // The image was read but does not fit the chip, so this is a failed result
        // (`kExitFailed`), not a setup error.
        return kExitFailed;
    }
    if (o.serialStart) {
        s.setControlChecked(CheckBoxSN, true);
        s.setControlText(SNEdit, *o.serialStart);
        s.setControlText(GainEdit, o.serialIncrement);
        s.setControlText(AddrEdit, o.serialAddress);
        s.setControlChecked(ChkBoxPCSN, o.onlineSerial);
    }
    // Any value from 0 up turns the limit on; 0 is a real limit, and -1 leaves the control
    // unchecked.
    if (o.countLimit >= 0) {
        s.setControlChecked(CheckBoxCtrl, true);
        s.setControlValue(SpinEditNum, o.countLimit);
    }
    if (o.nonmain) {
        // NONMAIN on MSPM0; on MSP430 information memory is erased and written.
        s.setControlChecked(ChkBoxEnInfoEP, true);
        s.setControlChecked(ChkBoxEnPrtInfoEP, true);
    }
    // The log is flushed after saving so the save's own messages come before the JSON. The JSON is
    // printed only when the save succeeded.
    const bool saved = s.saveProject(o.out);
    session.printer.flush();
    if (o.common.json && saved) {
        printJson(projectJson(s, 0));
    }
    return saved ? kExitOk : kExitFailed;
}

int showProject(const ProjectOptions& o) {
    Session session(o.common);
    Station& s = session.station();
    const int result = s.loadProject(o.project);
    // The image is extracted only from a project that loaded fully. A corrupted project writes
    // nothing and exits with `kExitFailed`.
    bool ok = result == store::PROJECT_OK;
    if (ok && o.outBin) {
        ok = s.saveImage(*o.outBin, true);
    }
    session.printer.flush();
    // The JSON is printed even on failure, so scripts still get the numeric result and its
    // message.
    if (o.common.json) {
        printJson(projectJson(s, result));
    }
    // A negative result means the file could not be read, a setup error. Any other non-OK result,
    // or a failed image save, gives `kExitFailed`.
    if (result < 0) {
        std::fprintf(stderr, "gangflash-cli: %s cannot be read\n", o.project.c_str());
        return kExitSetup;
    }
    return ok ? kExitOk : kExitFailed;
}

}  // namespace gf::cli
