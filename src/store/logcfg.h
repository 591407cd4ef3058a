// Log configuration (GenLogX.cfg and the dialog that edits it) and the run log written when
// the station closes.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace gf::store {

inline constexpr std::string_view kLogConfigFile = "GenLogX.cfg";
inline constexpr std::string_view kSystemLogFolder = "DOrLogS";

struct LogSettings {
    bool enabled = true;
    int naming = 0;     // 0 system naming, 1 the operator's file
    int writeMode = 0;  // operator's file: 0 new, 1 overwrite, 2 append
    std::string fileName = "GenDOr.log";
};

// Applies the lines of a GenLogX.cfg text to `settings`; a text whose first line is not
// "[ConfigLog]" changes nothing.
void parseLogSettings(std::string_view text, LogSettings& settings);
std::string formatLogSettings(const LogSettings& settings);

// "DOr_<date>_<time>.log" with '-', '/' and ':' of the date and time turned into '_'.
std::string systemLogName(const std::string& date, const std::string& time);

// The dialog TLogCfgForm as data: the controls' states and their rules.
struct LogDialog {
    LogSettings settings;
    bool namingEnabled = true;
    bool writeModeEnabled = false;
    bool fileNameEnabled = false;

    // FormShow: each opening shows the loaded settings.
    void show(const LogSettings& loaded);
    void clickEnabled(bool on);    // CheckBoxLogClick
    void clickNaming(int naming);  // RadioGrpCreatClick
    // OKClick: an empty operator file name keeps the dialog open with this message.
    std::string ok() const;
};

inline constexpr const char* kNeedLogName = "请输入有效的Log文件名称！";
inline constexpr const char* kLogWriteError = "Write Log File error!";

// Writes the run log by the settings. Returns an empty string, or the reason it failed.
// A system-named log is only written for more than 6 lines.
// `text` is the log with a line end after every line; `lines` counts them.
std::string writeRunLog(const std::filesystem::path& programFolder, const LogSettings& settings,
                        std::string_view text, std::size_t lines, const std::string& date,
                        const std::string& time);

}  // namespace gf::store
