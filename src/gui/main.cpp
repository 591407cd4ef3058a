// gangflash: the operator station window. With arguments it runs in command-line mode: the
// first argument names a project file, loaded at start and downloaded into every box found
// (the file's content decides whether it is a project, not its name); a second argument
// "OFF" makes the window close by itself once the download has ended on every box, leaving
// the result in ResDW.Txt, and the exit status says the same (0 only for success).
#include <QApplication>
#include <QScreen>
#include <QSettings>
#include <QSysInfo>
#include <cstdio>
#include <memory>
#include <string_view>

#include "posixio/programfolder.h"
#include "qtext.h"
#include "records/openstore.h"
#include "tmspprogrammer.h"

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        std::printf("gangflash %s\n", GANGFLASH_VERSION);
        return 0;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(gf::gui::toQ(gf::posixio::kApplicationName));
    const QStringList args = QApplication::arguments();
    const bool commandLine = args.size() > 1;
    const auto folder = gf::posixio::programFolder();
    // Every unit goes into the station's record file, and to a shared server when Records.ini
    // names one ([records] server=postgresql://…, station=name).
    const QSettings settings(gf::gui::toQ((folder / "Records.ini").string()), QSettings::IniFormat);
    gf::records::StoreSettings stored{
        (folder / "records.sqlite").string(),
        settings.value("records/server").toString().toStdString(),
        settings.value("records/station", QSysInfo::machineHostName()).toString().toStdString()};
    std::string storeError;
    const std::unique_ptr<gf::records::Store> store =
        gf::records::openRecordStore(stored, storeError);
    gf::StationSetup setup{folder, folder, store.get(), stored.station};
    gf::gui::TMSPProgrammer window(setup, commandLine);
    if (!store) {
        // The window still works, but the operator must know that nothing is kept.
        window.station().log().line("Units are not recorded and serial numbers are not kept: " +
                                    storeError);
    }
    if (commandLine && argc > 1) {
        // The bytes as given (Qt has taken its own options out of argv): a file name that is
        // not valid in the locale's encoding still names the file.
        window.station().setStartupProject(std::filesystem::path(argv[1]));
    }
    const bool autoExit = args.size() > 2 && args[2].toUpper() == "OFF";
    window.station().setAutoExit(autoExit);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = window.frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window.move(frame.topLeft());
    }
    window.show();
    window.start();
    const int status = QApplication::exec();
    if (autoExit && status == 0) {
        return window.station().batchResult().value_or(false) ? 0 : 1;
    }
    return status;
}
