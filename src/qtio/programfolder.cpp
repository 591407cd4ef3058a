/*
 * Picks the program folder in order: a non-empty GANGFLASH_HOME, then the executable's folder if
 * this process may write to it, else Qt's application-data location, which is created when
 * missing.
 */
#include "qtio/programfolder.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <cstdlib>

namespace gf::qtio {

std::filesystem::path programFolder() {
    // An empty variable counts as unset.
    if (const char* home = std::getenv("GANGFLASH_HOME"); home != nullptr && *home != '\0') {
        return std::filesystem::path(home);
    }
    const QString exeDir = QCoreApplication::applicationDirPath();
    // The folder name is converted to the file system's encoding before access tests it for write
    // permission.
    if (::access(QFile::encodeName(exeDir).constData(), W_OK) == 0) {
        return std::filesystem::path(exeDir.toStdString());
    }
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(data);
    return std::filesystem::path(data.toStdString());
}

}  // namespace gf::qtio
