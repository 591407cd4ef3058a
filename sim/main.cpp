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

void writeConfig(const fs::path& file, const std::vector<std::string>& devices) {
    std::ofstream out(file);
    out << "gangflash-sim virtual programmers\n[Connection]\nTOTDEV=" << devices.size() << "\n";
    for (std::size_t i = 0; i < devices.size(); ++i) {
        out << "DEV" << i + 1 << "=" << devices[i] << "\n";
    }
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
    CLI11_PARSE(app, argc, argv);

    std::vector<gf::sim::BoxConfig> configs(static_cast<std::size_t>(boxes), config);
    for (const std::string& spec : faultSpecs) {
        const std::size_t colon = spec.find(':');
        int box = 0;
        try {
            box = colon == std::string::npos ? 0 : std::stoi(spec.substr(0, colon));
        } catch (const std::exception&) {
            box = 0;
        }
        std::string error;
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
        configs[static_cast<std::size_t>(box - 1)].faults = *plan;
    }

    // Signals arrive through a descriptor so the serving loop can stop cleanly.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    const int stopFd = signalfd(-1, &stopSignals, SFD_CLOEXEC);

    const fs::path folder(dir);
    const fs::path configFile = folder / "ConfigDvg.ini";
    bool madeFolder = false;
    bool wroteConfig = false;
    int status = 0;
    try {
        madeFolder = fs::create_directories(folder);
        host.reportFolder = folder.string();
        gf::sim::PtyHost ptys(configs, host);
        wroteConfig = true;
        writeConfig(configFile, ptys.devicePaths());
        for (const auto& path : ptys.devicePaths()) {
            std::cout << path << "\n";
        }
        std::cout.flush();
        ptys.run(stopFd);
    } catch (const std::exception& e) {
        std::cerr << "gangflash-sim: " << e.what() << "\n";
        status = 2;
    }
    std::error_code ignored;
    if (wroteConfig) {
        fs::remove(configFile, ignored);
        for (int box = 1; box <= boxes; ++box) {
            fs::remove(folder / ("box" + std::to_string(box) + ".firmware"), ignored);
        }
    }
    if (madeFolder) {
        fs::remove(folder, ignored);
    }
    return status;
}
