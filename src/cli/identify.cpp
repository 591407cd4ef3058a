// ports and run identify.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "clioperator.h"
#include "commands.h"
#include "logprinter.h"
#include "qtio/portscan.h"
#include "qtio/programfolder.h"
#include "qtio/stationdriver.h"

namespace gf::cli {
namespace {

// The --config folder when one is given, else the program folder.
std::filesystem::path configFolder(const CommonOptions& options) {
    return options.configFolder.value_or(qtio::programFolder());
}

void printJson(const nlohmann::json& j) {
    std::printf("%s\n", j.dump(2).c_str());
}

}  // namespace

// Lists the ports from the configuration file or from a system scan; "source" tells which one
// supplied the list.
int listPorts(const CommonOptions& options) {
    qtio::SysfsPortScanner scanner;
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

// Runs start-up and the deferred discovery tick as the window does, starts the first timer, then
// runs the Qt event loop until every opened box has answered or the answer wait has passed, and
// reports each listed channel.
int runIdentify(const RunOptions& options) {
    CliOperator op;
    StationSetup setup{qtio::programFolder(), configFolder(options.common)};
    qtio::StationDriver driver(op, setup);
    Station& station = driver.station();
    op.attach(station.log());
    LogPrinter printer(station, options.common.json ? stderr : stdout);
    station.setObserver(&printer);

    station.startUp();
    station.timer2Tick();  // the deferred start: discovery exactly as the window runs it
    driver.startTimer1();
    // At most kChannels of the listed ports are considered, even when more are listed.
    const int listed =
        std::min<int>(static_cast<int>(station.model().portBox.items.size()), ops::kChannels);
    int opened = 0;
    for (int ch = 0; ch < listed; ++ch) {
        opened += station.channels()[ch].port->isOpen() ? 1 : 0;
    }

    // Wait until every opened box has answered, or for the answer time at most.
    const auto answered = [&] {
        for (int ch = 0; ch < opened; ++ch) {
            if (!station.channels()[ch].connected &&
                station.model().log.lastChannelText(ch).empty()) {
                return false;
            }
        }
        return true;
    };
    QElapsedTimer waited;
    waited.start();
    QTimer poll;
    poll.setInterval(20);
    // Checked every 20 ms; QCoreApplication::quit ends the exec call below.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (answered() || waited.elapsed() >= options.answerWaitMs) {
            QCoreApplication::quit();
        }
    });
    // With no open port nothing can answer, so the event loop is not entered.
    if (opened > 0) {
        poll.start();
        QCoreApplication::exec();
    }
    printer.flush();

    nlohmann::json channels = nlohmann::json::array();
    // allFound starts false when no port is listed, so an empty list can never succeed.
    bool allFound = listed > 0;
    for (int ch = 0; ch < listed; ++ch) {
        const bool ok = station.channels()[ch].connected;
        allFound = allFound && ok;
        std::string message = station.model().log.lastChannelText(ch);
        // A channel that logged nothing is described by its index: below the count of opened ports
        // it is "no answer", otherwise "not opened".
        if (!ok && message.empty()) {
            message = ch < opened ? "no answer" : "not opened";
        }
        channels.push_back({{"channel", ch + 1},
                            {"port", station.commName(ch)},
                            {"device", qtio::TComm::devicePath(station.commName(ch))},
                            {"result", ok ? "ok" : "failed"},
                            {"message", message}});
    }
    const int found = station.channels().foundCount;
    if (options.common.json) {
        printJson({{"found", found}, {"channels", channels}});
    } else {
        std::printf("found %d of %d\n", found, listed);
    }
    // The summary is printed before this check, so an empty list still prints "found 0 of 0"
    // before exiting 2.
    if (listed == 0) {
        std::fprintf(stderr,
                     "gangflash-cli: no programmer ports listed in %s or found on the system\n",
                     (configFolder(options.common) / link::kConfigFileName).c_str());
        return kExitSetup;
    }
    // Exit 0 requires every listed channel to be connected and at least one box found.
    return allFound && found > 0 ? kExitOk : kExitFailed;
}

}  // namespace gf::cli
