/*
 * Reads and writes the log configuration text, models the log dialog's control rules, and writes
 * the run log when the station closes. parseLogSettings and formatLogSettings convert between
 * LogSettings and the bracketed line format. LogDialog edits its own copy of LogSettings, and its
 * show and click methods keep the three enable flags in step with that copy. writeRunLog chooses
 * the file's name and write mode from the settings' naming and writeMode.
 */
#include "store/logcfg.h"

#include <sstream>

#include "base/fileio.h"

namespace gf::store {

namespace {}  // namespace

// Lines are applied in order, so a later line overrides an earlier one. Unknown lines are skipped,
// and a field with no line keeps the value it had. Without "[EndCfg]", reading runs to the end of
// the text.
void parseLogSettings(std::string_view text, LogSettings& s) {
    std::istringstream in{std::string(text)};
    std::string line;
    if (!std::getline(in, line)) {
        return;
    }
    // Strips one trailing CR, so a file with CRLF line ends still matches the exact keywords.
    auto chomp = [](std::string& l) {
        if (!l.empty() && l.back() == '\r') {
            l.pop_back();
        }
    };
    chomp(line);
    if (line != "[ConfigLog]") {
        return;
    }
    while (std::getline(in, line)) {
        chomp(line);
        if (line == "[EndCfg]") {
            return;
        }
        if (line == "EnLog" || line == "DnLog") {
            s.enabled = line == "EnLog";
        } else if (line == "System" || line == "Customer") {
            s.naming = line == "Customer" ? 1 : 0;
        } else if (line == "CusDef0" || line == "CusDef1" || line == "CusDef2") {
            // The digit after "CusDef" is the write mode: "CusDef2" gives 2 (append).
            s.writeMode = line[6] - '0';
        } else if (line.starts_with("SpcFile=")) {
            // Everything after "SpcFile=" is the name, spaces included; an empty value gives an
            // empty name.
            s.fileName = line.substr(8);
        }
    }
}

// Write mode and file name are only written for the operator's file. For example, enabled, naming
// 1, mode 2 and "a.log" give "[ConfigLog]\nEnLog\nCustomer\nCusDef2\nSpcFile=a.log\n[EndCfg]\n".
std::string formatLogSettings(const LogSettings& s) {
    std::string text = "[ConfigLog]\n";
    text += s.enabled ? "EnLog\n" : "DnLog\n";
    if (s.naming == 1) {
        text += "Customer\nCusDef" + std::to_string(s.writeMode) + "\nSpcFile=" + s.fileName + "\n";
    } else {
        text += "System\n";
    }
    return text + "[EndCfg]\n";
}

std::string systemLogName(const std::string& date, const std::string& time) {
    std::string name = "DOr_" + date + "_" + time + ".log";
    // Starts after the "DOr_" prefix. For example, date "1/2" and time "3:4" give
    // "DOr_1_2_3_4.log".
    for (std::size_t i = 4; i < name.size(); ++i) {
        if (name[i] == '-' || name[i] == '/' || name[i] == ':') {
            name[i] = '_';
        }
    }
    return name;
}

// The dialog opens on the settings in force, so that OK keeps them: an operator's own log
// file is switched off only on purpose.
void LogDialog::show(const LogSettings& loaded) {
    settings = loaded;
    // Reapplies the enable rules to the loaded settings without changing their naming or write
    // mode.
    clickEnabled(settings.enabled);
}

void LogDialog::clickEnabled(bool on) {
    settings.enabled = on;
    namingEnabled = on;
    // The write mode and file name controls need both logging switched on and the operator's file
    // chosen.
    writeModeEnabled = on && settings.naming == 1;
    fileNameEnabled = writeModeEnabled;
}

void LogDialog::clickNaming(int naming) {
    settings.naming = naming;
    // Each naming change returns the write mode to 0 (new file); the two enables here follow
    // naming alone.
    settings.writeMode = 0;
    writeModeEnabled = naming == 1;
    fileNameEnabled = naming == 1;
}

std::string LogDialog::ok() const {
    // An empty result lets the dialog close.
    return settings.naming == 1 && settings.fileName.empty() ? kNeedLogName : std::string();
}

std::string writeRunLog(const std::filesystem::path& programFolder, const LogSettings& s,
                        std::string_view text, std::size_t lines, const std::string& date,
                        const std::string& time) {
    if (s.naming == 0) {
        // Six lines or fewer write nothing and report success.
        if (lines <= 6) {
            return {};
        }
        const std::filesystem::path folder = programFolder / kSystemLogFolder;
        std::error_code ec;
        // A failure to create the folder is not reported here; it is left to the write below.
        std::filesystem::create_directories(folder, ec);
        return writeFileAtomically(folder / systemLogName(date, time), text);
    }
    // Operator naming with no file name writes nothing and reports success.
    if (s.fileName.empty()) {
        return {};
    }
    std::filesystem::path path(s.fileName);
    if (path.is_relative()) {
        path = programFolder / path;
    }
    // Modes 0 and 1 both replace the whole file.
    if (s.writeMode != 2) {
        return writeFileAtomically(path, text);
    }
    // Appending rewrites the whole file through a temporary one, so a failure never leaves
    // half an old log behind.
    std::string existing;
    std::error_code ec;
    // An error while checking whether the file exists counts as a missing file, so a new log
    // starts with the fixed first line.
    if (std::filesystem::exists(path, ec)) {
        std::string error;
        const auto bytes = readFile(path, SIZE_MAX, error);
        if (!bytes) {
            return error;
        }
        existing.assign(bytes->begin(), bytes->end());
    } else {
        existing = "Orbeln Log File!\n";
    }
    return writeFileAtomically(path, existing.append(text));
}

}  // namespace gf::store
