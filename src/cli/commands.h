// The commands of gangflash-cli. Each returns the exit status: 0 success, 1 the job ran
// and something failed, 2 usage or setup error.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "chip/catalogue.h"

namespace gf::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitSetup = 2;

struct CommonOptions {
    bool json = false;
    bool quiet = false;  // no log lines, only the result
    // Where the log lines go: standard error beside JSON, nowhere when quiet.
    std::FILE* logOut() const { return quiet ? nullptr : json ? stderr : stdout; }
    std::optional<std::filesystem::path> configFolder;  // default: the program folder
};

int listPorts(const CommonOptions& options);
int listChips(const CommonOptions& options);

// The catalogue's entry for a chip named on the command line; without one, says so on
// standard error.
std::optional<chip::CatalogueEntry> catalogueChip(const std::string& name);

struct ChipOptions {
    CommonOptions common;
    std::string name;
    std::optional<std::string> series;  // caption; default: where the catalogue lists the name
    std::optional<int> position;        // default: the name's place in its series
};
int showChip(const ChipOptions& options);

struct LoadOptions {
    CommonOptions common;
    std::filesystem::path file;
    std::string chip;
    std::optional<std::filesystem::path> outBin;
    std::optional<std::filesystem::path> outTxt;
    bool abortOnError = false;  // answer Abort to the first line error instead of OK
    bool convert = false;
    bool allowOutside = false;  // data outside the chip's areas is not an error
};
int loadFile(const LoadOptions& options);
int fileChecksum(const CommonOptions& options, const std::filesystem::path& file);

struct RunOptions {
    CommonOptions common;
    std::string command = "identify";
    std::optional<std::string> chip;
    std::optional<std::filesystem::path> image;
    std::optional<std::filesystem::path> project;
    std::optional<std::filesystem::path> outBin;       // read: the image read back
    std::optional<std::filesystem::path> traceFolder;  // every frame per channel
    int results = 0;                                   // monitor: stop after this many results
    std::optional<std::filesystem::path> firmware;     // upgrade: the upgrade file
    std::chrono::milliseconds answerWait{3000};        // how long discovery waits for answers
    std::chrono::milliseconds commandLimit{30 * 60 *
                                           1000};  // a guard; watchdogs end every operation
    bool allowOutside = false;                     // program an image with outside bytes
    // Where every unit is recorded: the station's file (default: records.sqlite in the
    // program folder) and, for stations sharing one, a PostgreSQL server.
    std::optional<std::filesystem::path> recordsFile;
    std::optional<std::string> server;
    std::optional<std::string> stationName;  // default: the host's name
    std::vector<std::string> ports;          // --port, in channel order: no ConfigDvg.ini
    std::string lot;
    std::string operatorName;
};

int runOnBoxes(const RunOptions& options);

struct RecordsOptions {
    CommonOptions common;
    std::optional<std::filesystem::path> recordsFile;
    std::string since;
    std::optional<std::string> serial;
    std::optional<int> channel;
    std::optional<std::string> result;  // "ok" or "ng"
    bool csv = false;
    std::size_t limit = 0;
};
int listRecords(const RecordsOptions& options);
int showYield(const RecordsOptions& options);
// The record file a command uses: the one named, else records.sqlite in the program folder.
std::filesystem::path recordsPath(const std::optional<std::filesystem::path>& named);

struct ProjectOptions {
    CommonOptions common;
    std::filesystem::path project;                // show, extract
    std::optional<std::filesystem::path> outBin;  // extract
    std::filesystem::path out;                    // create
    std::string chip;
    std::filesystem::path image;
    std::optional<std::string> serialStart;
    std::string serialIncrement = "0x01";
    std::string serialAddress = "0x0000000";
    bool onlineSerial = false;
    int countLimit = -1;
    bool nonmain = false;
    bool allowOutside = false;
    bool force = false;  // replace an existing project file
};
int createProject(const ProjectOptions& options);

struct FirmwareOptions {
    CommonOptions common;
    std::filesystem::path input;
    std::filesystem::path output;
    std::uint16_t endAddress = 0x1000;
};
int packFirmware(const FirmwareOptions& options);
int showFirmware(const FirmwareOptions& options);
// show, and extract when outBin is set.
int showProject(const ProjectOptions& options);

}  // namespace gf::cli
