// gangflash: the operator station window. With arguments it runs in command-line mode: a
// first argument naming a project file (*.pob) is loaded at start and downloaded into every
// box found; a second argument "OFF" makes the window close by itself once the download has
// ended on every box, leaving the result in ResDW.Txt.
#include <QApplication>
#include <QScreen>

#include "qtio/programfolder.h"
#include "tmspprogrammer.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("RZ700MSP Flash MCU Programmer");
    const QStringList args = QApplication::arguments();
    const bool commandLine = args.size() > 1;
    const auto folder = gf::qtio::programFolder();
    gf::gui::TMSPProgrammer window(gf::StationSetup{folder, folder}, commandLine);
    if (commandLine && args[1].endsWith(".pob", Qt::CaseInsensitive)) {
        window.station().setStartupProject(args[1].toStdString());
    }
    if (args.size() > 2 && args[2].toUpper() == "OFF") {
        window.station().setAutoExit(true);
    }
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = window.frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window.move(frame.topLeft());
    }
    window.show();
    window.start();
    return QApplication::exec();
}
