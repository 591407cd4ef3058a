/*
 * Builds the serial port list for the programmer channels and names programmer models by type
 * code. The list comes from the [Connection] section of the config file when that file exists, and
 * from the enumerator otherwise. Each config line goes through trim, upper, parseInt and portName.
 * buildPortList reads the file whole, parses it, and caps the channel count.
 */
#include "link/discovery.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <sstream>
#include <utility>

#include "base/fileio.h"

namespace gf::link {
namespace {

// Caps the config file read at 1 MiB.
constexpr std::size_t kMaxConfigFile = 1 << 20;

std::string_view trim(std::string_view s) {
    // getline has already removed the newline, so only spaces, tabs and a stray CR are trimmed.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!s.empty() && blank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && blank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

std::string upper(std::string_view s) {
    std::string u(s);
    std::transform(u.begin(), u.end(), u.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return u;
}

bool parseInt(std::string_view s, int& value) {
    s = trim(s);
    // std::from_chars rejects a leading '+', so one is stripped here; a lone "+" then fails the
    // empty check.
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
    }
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // Fails on overflow, on trailing text such as "12a", and on an empty field.
    return ec == std::errc() && end == s.data() + s.size() && !s.empty();
}

std::string portName(std::string_view value) {
    // A device path, or a Linux device's own name ("ttyACM0", "ttyUSB0", which live in /dev),
    // is the port as written: the rule for "COMn" names below would turn "ttyACM0" into "CM0".
    if (value.find('/') != std::string_view::npos || value.starts_with("tty")) {
        return std::string(value);
    }
    const std::string u = upper(value);
    const std::size_t c = u.find('C');
    // The name is upper-cased from its first 'C', so "com4" gives "COM4" and "usbcom3" gives
    // "COM3". A name without a 'C' is kept as written.
    return c == std::string::npos ? std::string(value) : u.substr(c);
}

}  // namespace

ConnectionConfig parseConnectionConfig(std::istream& in) {
    ConnectionConfig config;
    std::string line;
    // The first line is discarded unread, so a "[Connection]" there does not open the section.
    // Empty input yields no ports and no error.
    if (!std::getline(in, line)) {
        return config;  // the title line; never the header
    }
    bool inSection = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!inSection) {
            // The match is exact after the CR strip, with no trimming. Once it matches, every
            // later line is read as a possible key.
            inSection = line == "[Connection]";
            continue;
        }
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) {
            continue;
        }
        const std::string key = upper(trim(std::string_view(line).substr(0, eq)));
        const std::string_view value = trim(std::string_view(line).substr(eq + 1));
        int number = 0;
        // The TOTDEV number is only validated; the port count comes from the DEVk lines.
        if (key == "TOTDEV") {
            if (!parseInt(value, number)) {
                config.error = "'" + std::string(value) + "' is not a valid integer value";
                return config;
            }
        } else if (key.starts_with("DEV") && parseInt(std::string_view(key).substr(3), number) &&
                   number >= 1 && number <= kMaxChannels && !value.empty()) {
            // k comes from the key, so DEV03 counts as 3. k does not order the list, and a
            // repeated k adds another port.
            config.ports.push_back(portName(value));
        }
    }
    return config;
}

PortList buildPortList(const std::filesystem::path& configFolder, PortEnumerator& system) {
    PortList list;
    const std::filesystem::path file = configFolder / kConfigFileName;
    std::error_code ec;
    // An error from exists() counts as absent, so the enumerator is used.
    if (std::filesystem::exists(file, ec)) {
        list.source = PortList::Source::Config;
        // Read whole and only as a regular file: a FIFO or device in its place must not
        // hold up start-up, and ten port lines never need a megabyte.
        std::string error;
        const auto bytes = readWholeFile(file, kMaxConfigFile, error);
        if (!bytes) {
            // The source stays Config and the port list stays empty when the file cannot be read.
            list.error = error;
            return list;
        }
        std::istringstream in(std::string(bytes->begin(), bytes->end()));
        ConnectionConfig config = parseConnectionConfig(in);
        list.ports = std::move(config.ports);
        if (!config.error.empty()) {
            list.error = file.string() + ": " + config.error;
        }
    } else {
        list.ports = system.usablePorts();
    }
    // Only the count is capped at kMaxChannels; ports keeps every entry that was read.
    list.channelCount = std::min<int>(static_cast<int>(list.ports.size()), kMaxChannels);
    return list;
}

std::string_view modelName(std::uint8_t typeCode) {
    static constexpr std::array<std::pair<std::uint8_t, std::string_view>, 27> kNames{{
        {3, "Dravix200AT"},   {5, "Dravix200FSC"},  {7, "Dravix200NX"},   {9, "Dravix200PIC"},
        {11, "Dravix200ST8"}, {13, "Dravix200MSP"}, {15, "Dravix200RS"},  {31, "Dravix200RS"},
        {16, "Dravix200CY"},  {19, "Dravix200SLB"}, {21, "Dravix200EFM"}, {22, "Dravix200NFP"},
        {27, "Dravix200MG"},  {43, "Dravix200MG"},  {46, "Dravix200MG"},  {29, "Dravix200CAR"},
        {32, "Dravix200XF"},  {35, "Dravix200WL"},  {45, "Dravix200WL"},  {37, "Dravix200FJ"},
        {39, "Dravix200NVT"}, {48, "Dravix200TW"},  {51, "Dravix200SH"},  {53, "Dravix200EPS"},
        {54, "Dravix200APL"}, {57, "Dravix200EM"},  {61, "Dravix200MPS"},
    }};
    // A linear search over unique codes; several codes map to the same name.
    for (const auto& [code, name] : kNames) {
        if (code == typeCode) {
            return name;
        }
    }
    return "Dravix200XXX";
}

}  // namespace gf::link
