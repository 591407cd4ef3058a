// The command line finds the window's side files: the same program folder, and the same
// application-data folder that Qt's QStandardPaths gives the window.
#include "posixio/programfolder.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStandardPaths>
#include <optional>

namespace {

namespace fs = std::filesystem;

// Sets an environment variable (or unsets it with nullopt) for one scope.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        set(value);
    }
    ~ScopedEnv() { set(old_); }

  private:
    void set(const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name_, value->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    const char* name_;
    std::optional<std::string> old_;
};

TEST(ProgramFolder, GangflashHomeComesFirst) {
    const ScopedEnv home("GANGFLASH_HOME", "/srv/line-3/gangflash");
    EXPECT_EQ(gf::posixio::programFolder(), fs::path("/srv/line-3/gangflash"));
}

TEST(ProgramFolder, AppDataFolderIsTheOneQtGivesTheWindow) {
    QCoreApplication::setApplicationName(
        QString::fromUtf8(gf::posixio::kApplicationName.data(),
                          static_cast<qsizetype>(gf::posixio::kApplicationName.size())));
    struct Case {
        std::optional<std::string> xdgDataHome;
        std::optional<std::string> home;
    };
    const Case cases[] = {
        {std::nullopt, "/home/operator"},
        {"/var/lib/station-data", "/home/operator"},
        {"", "/home/operator"},
        {std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xdgDataHome.value_or("(unset)") + ", HOME " + c.home.value_or("(unset)"));
        const ScopedEnv xdg("XDG_DATA_HOME", c.xdgDataHome);
        const ScopedEnv home("HOME", c.home);
        const QString qt = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        EXPECT_EQ(gf::posixio::appDataFolder(), fs::path(qt.toStdString()));
    }
}

// The XDG rules call a relative folder invalid (Qt 6.4 would take it relative to wherever
// the program was started).
TEST(ProgramFolder, RelativeXdgDataHomeIsIgnored) {
    const ScopedEnv xdg("XDG_DATA_HOME", "relative/data");
    const ScopedEnv home("HOME", "/home/operator");
    EXPECT_EQ(gf::posixio::appDataFolder(),
              fs::path("/home/operator/.local/share") / gf::posixio::kApplicationName);
}

}  // namespace
