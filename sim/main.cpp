// gangflash-sim: virtual programmer boxes on pseudo-terminals, with a ConfigDvg.ini that
// points the station at them. Runs until SIGINT or SIGTERM, then removes what it made.
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "sim/ptyhost.h"

namespace {

namespace fs = std::filesystem;

// Writes the station's port configuration: a first line of text, then a [Connection] section with
// TOTDEV as the device count and DEV1 to DEVn naming each pseudo-terminal in the order given. Two
// devices give TOTDEV=2, DEV1 and DEV2.
void writeConfig(const fs::path& file, const std::vector<std::string>& devices) {
    std::ofstream out(file);
    out << "gangflash-sim virtual programmers\n[Connection]\nTOTDEV=" << devices.size() << "\n";
    for (std::size_t i = 0; i < devices.size(); ++i) {
        out << "DEV" << i + 1 << "=" << devices[i] << "\n";
    }
    // The stream is closed before the check, so a failure while flushing the buffered text also
    // counts as a failed write, not only a failure to open the file.
    out.close();
    if (!out) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Virtual programmer boxes on pseudo-terminals"};
    int boxes = 1;
    std::string dir;
    gf::sim::BoxConfig config;
    gf::sim::HostOptions host;
    std::vector<std::string> faultSpecs;
    app.add_option("--boxes", boxes, "number of boxes")->check(CLI::Range(1, 10));
    app.add_option("--dir", dir, "folder that receives ConfigDvg.ini")->required();
    app.add_option("--model", config.identification, "identification text of every box");
    app.add_flag("--paced", host.paced, "answer at the wire rate (11 bits a byte at 1 Mbit/s)");
    app.add_option("--cycles", config.cycles, "production cycles each box runs after a download");
    app.add_option("--cycle-ms", host.cycleMs, "duration of one production cycle")
        ->check(CLI::Range(1, 600000));
    app.add_option("--fault", faultSpecs,
                   "BOX:SPEC, e.g. 2:drop=5 or 3:status=erase:0x2C,delay=100 (boxes count from 1)");
    app.set_version_flag("--version", "gangflash-sim " GANGFLASH_VERSION);
    app.footer(
        "Faults (--fault BOX:KEY=VALUE[,KEY=VALUE]...), N counts requests from 1:\n"
        "  drop=N       the reply to request N is never sent\n"
        "  corrupt=N    one byte of request N's reply is changed\n"
        "  badcheck=N   request N's reply carries a wrong link check\n"
        "  repeat=N     request N's reply comes again before the next reply\n"
        "  short=N      request N's reply claims more payload than it has\n"
        "  hangup=N     the box disappears after answering N requests\n"
        "  delay=MS     every reply comes MS milliseconds later\n"
        "  ng=N         every N-th production cycle fails (result 0x45)\n"
        "  status=OP:CODE  operation OP is answered with status CODE; OP is one of erase,\n"
        "               blank-check, program, verify, setup, driver, load, aux, lock, read,\n"
        "               read-bsl, read-info, write-info, read-address, dssm, program-bsl");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // app.exit prints the help, the version or the usage error, and returns 0 for --help and
        // --version. Every other result is mapped to 2.
        const int code = app.exit(e);
        return code == 0 ? 0 : 2;  // a usage error is status 2, as for the station's own tools
    }

    // Every box starts from the same command-line settings. Each --fault below then replaces the
    // fault plan of one box.
    std::vector<gf::sim::BoxConfig> configs(static_cast<std::size_t>(boxes), config);
    for (const std::string& spec : faultSpecs) {
        const std::size_t colon = spec.find(':');
        int box = 0;
        try {
            // A spec with no colon, or with a box number stoi cannot read, leaves box at 0. That
            // fails the range test below with error still empty, so the message names the valid
            // range instead.
            box = colon == std::string::npos ? 0 : std::stoi(spec.substr(0, colon));
        } catch (const std::exception&) {
            box = 0;
        }
        std::string error;
        // parseFaults is only called for a box in range, so a bad box number and a bad fault text
        // give different messages.
        const auto plan = box >= 1 && box <= boxes
                              ? gf::sim::parseFaults(spec.substr(colon + 1), error)
                              : std::nullopt;
        if (!plan) {
            std::cerr << "gangflash-sim: --fault " << spec << ": "
                      << (error.empty() ? "the box number must be 1.." + std::to_string(boxes)
                                        : error)
                      << "\n";
            return 2;
        }
        // A second --fault for the same box replaces the first plan; the two are not merged.
        configs[static_cast<std::size_t>(box - 1)].faults = *plan;
    }

    // Signals arrive through a descriptor so the serving loop can stop cleanly.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // The signals are blocked before the signalfd is made. SIGINT and SIGTERM are then queued for
    // the descriptor instead of ending the process, so the clean-up below still runs.
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    const int stopFd = signalfd(-1, &stopSignals, SFD_CLOEXEC);

    const fs::path folder(dir);
    const fs::path configFile = folder / "ConfigDvg.ini";
    // The boxes' configuration would replace a line's own, and be removed at the end.
    std::error_code exists;
    // symlink_status counts even a dangling link as an existing file, so nothing already at that
    // path is overwritten.
    if (fs::exists(fs::symlink_status(configFile, exists))) {
        std::cerr << "gangflash-sim: " << configFile.string()
                  << " exists already: the virtual boxes would replace it; give another --dir\n";
        return 2;
    }
    bool madeFolder = false;
    bool wroteConfig = false;
    int status = 0;
    try {
        // create_directories returns true only when it made the folder itself. Only in that case
        // is the folder removed at the end.
        madeFolder = fs::create_directories(folder);
        host.reportFolder = folder.string();
        gf::sim::PtyHost ptys(configs, host);
        // The flag is set before the write, so a half-written file is removed as well.
        wroteConfig = true;
        writeConfig(configFile, ptys.devicePaths());
        // The device paths go to standard output, one per line, and are flushed before serving
        // starts. A script can read them while the host runs.
        for (const auto& path : ptys.devicePaths()) {
            std::cout << path << "\n";
        }
        std::cout.flush();
        // Blocks until a stop signal makes stopFd readable, or until serving throws.
        ptys.run(stopFd);
    } catch (const std::exception& e) {
        std::cerr << "gangflash-sim: " << e.what() << "\n";
        status = 2;
    }
    std::error_code ignored;
    // Only files this run may have made are removed: the configuration and each box's
    // box<N>.firmware report.
    if (wroteConfig) {
        fs::remove(configFile, ignored);
        for (int box = 1; box <= boxes; ++box) {
            fs::remove(folder / ("box" + std::to_string(box) + ".firmware"), ignored);
        }
    }
    if (madeFolder) {
        // fs::remove deletes only an empty folder. Its error is ignored, so a folder that holds
        // other files stays.
        fs::remove(folder, ignored);
    }
    return status;
}
