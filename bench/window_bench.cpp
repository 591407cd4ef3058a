// The operator window under load (offscreen): log lines from ten busy boxes reaching the
// memo, and the main hex view of a 512 KiB chip following a changed image.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTableView>
#include <filesystem>

#include "base/strformat.h"
#include "chip/catalogue.h"
#include "tmspprogrammer.h"

namespace {

namespace fs = std::filesystem;

struct Window {
    Window() : folder(fs::temp_directory_path() / "gangflash-window-bench") {
        fs::create_directories(folder);
        window = std::make_unique<gf::gui::TMSPProgrammer>(gf::StationSetup{folder, folder}, true);
        window->show();
    }
    ~Window() {
        window.reset();
        fs::remove_all(folder);
    }
    fs::path folder;
    std::unique_ptr<gf::gui::TMSPProgrammer> window;
};

// Ten boxes each report a line between two Timer1 ticks: the tick shows the ten new lines.
void TenLinesPerTick(benchmark::State& state) {
    Window w;
    gf::Station& station = w.window->station();
    const auto preload = static_cast<int>(state.range(0));
    for (int i = 0; i < preload; ++i) {
        station.log().channelLine(i % 10, "Programming Success!");
    }
    station.timer1Tick();
    for (auto _ : state) {
        for (int ch = 0; ch < 10; ++ch) {
            station.log().channelLine(ch, "Main Flash Programming Success!");
        }
        station.timer1Tick();
    }
    state.SetItemsProcessed(state.iterations() * 10);
}
BENCHMARK(TenLinesPerTick)->Arg(0)->Arg(100000)->Unit(benchmark::kMicrosecond);

// A chip with the largest main flash: 32768 lines in the main view.
void selectLargest(gf::Station& station) {
    for (const gf::chip::Series& s : gf::chip::catalogue()) {
        for (std::size_t i = 0; i < s.names.size(); ++i) {
            station.selectChip(s.names[i], static_cast<int>(i), s.family);
            if (station.mainView().lines >= 32768) {
                return;
            }
        }
    }
}

// The main check after an edit or a read-back, with and without the view repainting the
// rows on screen.
void MainCheckAndView(benchmark::State& state) {
    Window w;
    gf::Station& station = w.window->station();
    selectLargest(station);
    auto* view = w.window->findChild<QTableView*>("MainViewer");
    w.window->findChild<QTabWidget*>("InfoMemory")->setCurrentIndex(1);
    const bool paint = state.range(0) != 0;
    state.SetLabel(gf::strformat("%s, %zu lines%s", station.chip().name.c_str(),
                                 station.mainView().lines, paint ? ", repainted" : ""));
    std::uint8_t b = 0;
    for (auto _ : state) {
        station.image().main()[station.chip().mainStart] = ++b;
        station.checkMain();
        if (paint) {
            view->viewport()->repaint();
        }
    }
}
BENCHMARK(MainCheckAndView)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
