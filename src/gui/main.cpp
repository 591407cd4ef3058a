// gangflash: the operator station window. With arguments it runs in command-line mode: the
// first argument names a project file, loaded at start and downloaded into every box found
// (the file's content decides whether it is a project, not its name); a second argument
// "OFF" makes the window close by itself once the download has ended on every box, leaving
// the result in ResDW.Txt, and the exit status says the same (0 only for success).
#include <QApplication>
#include <QScreen>

#include "posixio/programfolder.h"
#include "qtext.h"
#include "tmspprogrammer.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(gf::gui::toQ(gf::posixio::kApplicationName));
    const QStringList args = QApplication::arguments();
    const bool commandLine = args.size() > 1;
    const auto folder = gf::posixio::programFolder();
    gf::gui::TMSPProgrammer window(gf::StationSetup{folder, folder}, commandLine);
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
