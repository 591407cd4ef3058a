// ports and run: discovery, then a command on every connected box.
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

#include "base/strformat.h"
#include "chip/catalogue.h"
#include "clioperator.h"
#include "commands.h"
#include "jsonout.h"
#include "logprinter.h"
#include "posixio/pollloop.h"
#include "posixio/portscan.h"
#include "posixio/programfolder.h"
#include "posixio/stationdriver.h"
#include "records/openstore.h"
#include "trace.h"

namespace gf::cli {
namespace {

std::filesystem::path configFolder(const CommonOptions& options) {
    return options.configFolder.value_or(posixio::programFolder());
}

enum class Kind { Identify, Monitor, Command };

struct Verdict {
    ops::Outcome outcome;
    int status;
    std::string message;
};

// A channel's verdict for the run: its outcome, read as the command makes it mean. `tookPart`:
// the command sent the box something; `downloaded`: monitor downloaded the image first.
Verdict verdict(const ops::Channel& c, Kind kind, bool tookPart, bool downloaded) {
    Verdict v{c.outcome, c.status, c.message};
    if (kind == Kind::Identify) {
        if (c.connected && !ops::ended(v.outcome)) {
            v.outcome = ops::Outcome::Succeeded;  // the box identified itself
        }
    } else if (kind == Kind::Monitor) {
        // A box whose download failed made no chip; one that reported NG is not good.
        if (downloaded && !c.downloaded) {
            if (!ops::ended(v.outcome) || v.outcome == ops::Outcome::Succeeded) {
                v.outcome = ops::Outcome::Failed;
            }
        } else if (c.connected && c.ngCount == 0) {
            v.outcome = ops::Outcome::Succeeded;
        } else if (!c.connected && v.outcome == ops::Outcome::Succeeded) {
            // Followed boxes that went away made no more chips.
            v.outcome = ops::Outcome::HungUp;
            v.status = ops::kStatusHungUp;
        }
    } else if (!tookPart && v.outcome != ops::Outcome::NotOpened && c.connected) {
        v = {ops::Outcome::NotTried, ops::kStatusRefused, "the command did not start on this box"};
    }
    if (v.outcome == ops::Outcome::NotTried && !c.connected) {
        v = {ops::Outcome::Failed, ops::kStatusNoAnswer, "no answer"};
    }
    // A unit that cannot be traced is no good unit, however its chip turned out.
    if (c.notRecorded > 0) {
        v = {ops::Outcome::Failed, ops::kStatusNotRecorded,
             strformat("%u units were not recorded (see the log)", c.notRecorded)};
    }
    return v;
}

bool anyChannel(const Station& station, bool ops::Channel::*flag) {
    for (int ch = 0; ch < ops::kChannels; ++ch) {
        if (station.channels()[ch].*flag) {
            return true;
        }
    }
    return false;
}

bool anyBusy(const Station& station) {
    return anyChannel(station, &ops::Channel::busy);
}

bool anyConnected(const Station& station) {
    return anyChannel(station, &ops::Channel::connected);
}

// The serial port behind a channel's port, traced or not.
const posixio::SerialPort* serialPort(const link::Port* port) {
    if (const auto* traced = dynamic_cast<const TracedPort*>(port)) {
        return &traced->comm();
    }
    return dynamic_cast<const posixio::SerialPort*>(port);
}

// Starts the command; false when it is not one of the run commands.
bool startCommand(Station& station, const std::string& command) {
    if (command == "download") {
        station.download();
    } else if (command == "auto") {
        station.autoProgram();
    } else if (command == "blank-check") {
        station.blankCheck();
    } else if (command == "erase") {
        station.erase();
    } else if (command == "program") {
        station.program();
    } else if (command == "verify") {
        station.verify();
    } else if (command == "write-nonmain") {
        station.writeNonmain();
    } else if (command == "blow-fuse") {
        station.blowFuse();
    } else if (command == "mass-erase") {
        station.dssmMassErase();
    } else if (command == "factory-reset") {
        station.dssmFactoryReset();
    } else if (command == "read") {
        station.readChip();
    } else if (command == "upgrade") {
        station.doFirmwareUpgrade(true);
    } else {
        return false;
    }
    return true;
}

}  // namespace

int listPorts(const CommonOptions& options) {
    posixio::SysfsPortScanner scanner;
    const link::PortList list = link::buildPortList(configFolder(options), scanner);
    if (!list.error.empty()) {
        std::fprintf(stderr, "gangflash-cli: %s\n", list.error.c_str());
        return kExitSetup;
    }
    const char* source = list.source == link::PortList::Source::Config ? "config" : "system";
    if (options.json) {
        printJson({{"source", source}, {"ports", list.ports}});
    } else {
        for (const std::string& port : list.ports) {
            std::printf("%s\n", port.c_str());
        }
    }
    return kExitOk;
}

namespace {

// Ctrl-C and SIGTERM end a run cleanly: blocked from the start (so no thread of the record
// store takes them and ends the process), then read from a descriptor the loop watches.
class StopSignals : public posixio::FdHandler {
  public:
    StopSignals() {
        sigemptyset(&set_);
        sigaddset(&set_, SIGINT);
        sigaddset(&set_, SIGTERM);
        ::sigprocmask(SIG_BLOCK, &set_, &old_);
        fd_ = ::signalfd(-1, &set_, SFD_CLOEXEC | SFD_NONBLOCK);
    }
    ~StopSignals() override {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        ::sigprocmask(SIG_SETMASK, &old_, nullptr);
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The watch belongs to the caller, who must let it go before the loop.
    [[nodiscard]] std::unique_ptr<posixio::FdWatch> watchOn(posixio::PollLoop& loop) {
        auto watch = loop.watch();
        if (fd_ >= 0) {
            watch->start(fd_, *this);
        }
        return watch;
    }
    void readReady() override {
        signalfd_siginfo info{};
        while (::read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            signal_ = static_cast<int>(info.ssi_signo);
        }
    }
    void writeReady() override {}
    int signal() const { return signal_; }

  private:
    sigset_t set_{};
    sigset_t old_{};
    int fd_ = -1;
    int signal_ = 0;
};

std::string hostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') {
        return "station";
    }
    return name;
}

}  // namespace

int runOnBoxes(const RunOptions& options) {
    StopSignals stop;
    CliOperator op;
    StationSetup setup{posixio::programFolder(), configFolder(options.common)};
    // Every unit is recorded, before anything is sent the record file must be usable: a run
    // whose units would go unrecorded, or whose serial numbers could repeat, is not started.
    std::string storeError;
    records::StoreSettings storeSettings{recordsPath(options.recordsFile).string(),
                                         options.server.value_or(""),
                                         options.stationName.value_or(hostName())};
    const std::unique_ptr<records::Store> store =
        records::openRecordStore(storeSettings, storeError);
    if (!store) {
        std::fprintf(stderr, "gangflash-cli: %s\n", storeError.c_str());
        return kExitSetup;
    }
    setup.records = store.get();
    setup.ports = options.ports;
    if (setup.ports.size() > static_cast<std::size_t>(ops::kChannels)) {
        std::fprintf(stderr, "gangflash-cli: %zu ports named; a station drives at most %d\n",
                     setup.ports.size(), ops::kChannels);
        return kExitSetup;
    }
    setup.stationName = storeSettings.station;
    posixio::PollLoop loop;
    const std::unique_ptr<posixio::FdWatch> stopWatch = stop.watchOn(loop);
    // Every wait ends early when the run is interrupted.
    const auto wait = [&](const std::function<bool()>& done, std::chrono::milliseconds limit) {
        loop.runUntil([&] { return stop.signal() != 0 || done(); }, limit);
    };
    std::unique_ptr<TracingFactory> tracing;
    if (options.traceFolder) {
        std::error_code ec;
        std::filesystem::create_directories(*options.traceFolder, ec);
        tracing = std::make_unique<TracingFactory>(*options.traceFolder, loop);
    }
    posixio::StationDriver driver(loop, op, setup, tracing.get());
    Station& station = driver.station();
    op.attach(station.log());
    LogPrinter printer(station, options.common.logOut());
    station.setObserver(&printer);
    station.setCommandLineMode(true);
    station.setLot(options.lot);
    station.setOperatorName(options.operatorName);

    if (options.project) {
        const int result = station.loadProject(*options.project);
        if (result != 0) {
            printer.flush();
            std::fprintf(stderr, "gangflash-cli: %s could not be loaded (result %d)\n",
                         options.project->c_str(), result);
            return kExitSetup;
        }
    }
    if (options.chip) {
        const auto entry = catalogueChip(*options.chip);
        if (!entry) {
            return kExitSetup;
        }
        station.selectChip(entry->name(), entry->position, entry->series->family);
    }
    if (options.image && !station.loadFirmware(*options.image)) {
        printer.flush();
        std::fprintf(stderr, "gangflash-cli: %s could not be loaded\n", options.image->c_str());
        return kExitSetup;
    }
    if (options.image && !station.outsideChip().empty() && !options.allowOutside) {
        printer.flush();
        std::fprintf(stderr,
                     "gangflash-cli: %s holds data outside the chip (see the log); nothing was "
                     "sent (--allow-outside programs the rest)\n",
                     options.image->c_str());
        return kExitFailed;
    }
    station.setAllowOutside(options.allowOutside);
    // A damaged or empty file would be programmed as the image it is not: nothing is sent.
    if (options.image && (!station.lastRead().errors.empty() || station.lastRead().aborted ||
                          station.lastRead().noData())) {
        printer.flush();
        std::fprintf(stderr, "gangflash-cli: %s: %s; nothing was sent\n", options.image->c_str(),
                     station.lastRead().noData() ? "the file holds no data"
                                                 : strformat("%zu lines could not be read",
                                                             station.lastRead().errors.size())
                                                       .c_str());
        return kExitSetup;
    }

    station.startUp();
    if (options.firmware) {
        station.loadUpgradeFile(*options.firmware);
        if (!station.upgradeFile().valid) {
            printer.flush();
            std::fprintf(stderr, "gangflash-cli: %s is not a valid upgrade file: %s\n",
                         options.firmware->c_str(), station.upgradeFile().problem.c_str());
            return kExitSetup;
        }
    }
    station.timer2Tick();  // the deferred start: discovery exactly as the window runs it
    driver.startTimer1();
    const int listed =
        std::min<int>(static_cast<int>(station.model().portBox.items.size()), ops::kChannels);
    wait([&] { return station.discoveryAnswered(); }, options.answerWait);
    // An upgrade that discovery started must end before anything else is sent or the process
    // ends: a box left with half its firmware is worse than one never upgraded.
    wait([&] { return !anyBusy(station); }, options.commandLimit);

    // Bytes on each line, for the wire-time comparisons of bench/gang.
    const auto lineBytes = [&](int ch) -> std::pair<std::uint64_t, std::uint64_t> {
        const posixio::SerialPort* comm = serialPort(station.channels()[ch].port);
        return comm != nullptr ? std::pair{comm->bytesSent(), comm->bytesReceived()}
                               : std::pair<std::uint64_t, std::uint64_t>{0, 0};
    };
    std::array<std::pair<std::uint64_t, std::uint64_t>, ops::kChannels> bytesBefore{};
    for (int ch = 0; ch < ops::kChannels; ++ch) {
        bytesBefore[static_cast<std::size_t>(ch)] = lineBytes(ch);
    }
    const auto commandStart = std::chrono::steady_clock::now();
    std::array<bool, ops::kChannels> tookPart{};
    bool allOk = listed > 0 && station.channels().foundCount() > 0;
    const bool monitor = options.command == "monitor";
    // The shift's cycles are counted from a download of this run's job, so none that an
    // earlier download started is half missed.
    const bool monitorDownload = monitor && (options.image || options.project);
    if (stop.signal() != 0) {
        // Interrupted before the command: nothing more is started.
    } else if (monitorDownload) {
        station.download();
        wait([&] { return !anyBusy(station); }, options.commandLimit);
    } else if (monitor) {
        station.followCycles();
    }
    if (stop.signal() != 0) {
    } else if (monitor) {
        // The boxes program chips by themselves; their stage reports are counted as they come.
        // With --results 0 the shift goes on until it is interrupted.
        const auto& c = station.channels();
        wait(
            [&] {
                // Boxes that are all gone will report nothing more.
                return !anyConnected(station) ||
                       (options.results > 0 &&
                        c.totalOk + c.totalNg >= static_cast<std::uint32_t>(options.results));
            },
            options.results > 0 ? options.commandLimit : std::chrono::hours(24 * 365));
        allOk = allOk && c.totalOk + c.totalNg >= static_cast<std::uint32_t>(options.results) &&
                c.totalNg == 0;
    } else if (options.command != "identify") {
        // An upgrade that discovery already gave a box is part of the upgrade command's work.
        std::array<std::uint32_t, ops::kChannels> sentBefore{};
        for (int ch = 0; ch < ops::kChannels && options.command != "upgrade"; ++ch) {
            sentBefore[static_cast<std::size_t>(ch)] = station.channels()[ch].requestsSent;
        }
        if (!startCommand(station, options.command)) {
            std::fprintf(stderr, "gangflash-cli: unknown run command \"%s\"\n",
                         options.command.c_str());
            return kExitSetup;
        }
        for (int ch = 0; ch < ops::kChannels; ++ch) {
            const ops::Channel& c = station.channels()[ch];
            tookPart[static_cast<std::size_t>(ch)] =
                c.busy || c.requestsSent != sentBefore[static_cast<std::size_t>(ch)];
        }
        // Every operation ends by itself: success, failure, its watchdog or its deadline.
        wait([&] { return !anyBusy(station); }, options.commandLimit);
    }
    const auto elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - commandStart)
                               .count();
    if (stop.signal() != 0) {
        // No block more goes out: the ports close; what each channel reached is reported.
        station.disconnectPorts();
        std::fprintf(stderr, "gangflash-cli: interrupted by %s; the ports are closed\n",
                     stop.signal() == SIGINT ? "SIGINT" : "SIGTERM");
    }
    // The last requests (a restart, the end of an upgrade) must reach the boxes before the
    // ports close with the process.
    loop.runUntil(
        [&] {
            for (int ch = 0; ch < ops::kChannels; ++ch) {
                const posixio::SerialPort* comm = serialPort(station.channels()[ch].port);
                if (comm != nullptr && comm->writing()) {
                    return false;
                }
            }
            return true;
        },
        std::chrono::seconds(1));
    printer.flush();

    nlohmann::json channels = nlohmann::json::array();
    std::string summary;
    const Kind kind = options.command == "identify" ? Kind::Identify
                      : monitor                     ? Kind::Monitor
                                                    : Kind::Command;
    for (int ch = 0; ch < listed; ++ch) {
        if (options.command == "read" && ch > 0) {
            continue;  // reads run on programmer 1 only
        }
        const ops::Channel& c = station.channels()[ch];
        const auto i = static_cast<std::size_t>(ch);
        const Verdict v = verdict(c, kind, tookPart[i], monitorDownload);
        const ops::OutcomeRow& row = ops::outcomeRow(v.outcome);
        allOk = allOk && v.outcome == ops::Outcome::Succeeded;
        channels.push_back({{"channel", ch + 1},
                            {"port", station.commName(ch)},
                            {"device", posixio::SerialPort::devicePath(station.commName(ch))},
                            {"result", row.result},
                            {"outcome", row.code},
                            {"status", v.status},
                            {"message", v.message},
                            {"ok", c.okCount},
                            {"ng", c.ngCount},
                            {"not_recorded", c.notRecorded},
                            {"bytes_sent", lineBytes(ch).first - bytesBefore[i].first},
                            {"bytes_received", lineBytes(ch).second - bytesBefore[i].second}});
        summary += strformat("C%d %s %s %d %s\n", ch + 1, station.commName(ch).c_str(),
                             std::string(row.code).c_str(), v.status, v.message.c_str());
    }
    if (options.command == "read" && options.outBin && allOk) {
        allOk = station.saveImage(*options.outBin, true);
        printer.flush();
    }
    const int found = station.channels().foundCount();
    if (options.common.json) {
        printJson({{"found", found},
                   {"channels", channels},
                   {"total_ok", station.channels().totalOk},
                   {"total_ng", station.channels().totalNg},
                   {"elapsed_ms", elapsedMs},
                   {"interrupted", stop.signal() != 0}});
    } else {
        std::printf("%sfound %d of %d\n", summary.c_str(), found, listed);
    }
    // A server that is answering gets the time to take the last records; one that is away
    // does not hold the run up for long.
    const auto forwardWait =
        store->forwarding().lastError.empty() ? std::chrono::seconds(10) : std::chrono::seconds(2);
    if (options.server && !store->waitForwarded(forwardWait)) {
        // The records are safe in the station's file; the next run forwards them.
        const records::ForwardingState state = store->forwarding();
        std::fprintf(stderr,
                     "gangflash-cli: %lld records have not reached the server yet (%s); they "
                     "are kept in %s and forwarded by the next run\n",
                     static_cast<long long>(state.pending), state.lastError.c_str(),
                     storeSettings.file.c_str());
    }
    if (listed == 0) {
        std::fprintf(stderr,
                     "gangflash-cli: no programmer ports listed in %s or found on the system\n",
                     (configFolder(options.common) / link::kConfigFileName).c_str());
        return kExitSetup;
    }
    if (stop.signal() != 0) {
        return 128 + stop.signal();  // 130 for Ctrl-C, 143 for SIGTERM, as shells expect
    }
    return allOk ? kExitOk : kExitFailed;
}

}  // namespace gf::cli
