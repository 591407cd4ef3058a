// Finding the ports of the programmer boxes: the port list from ConfigDvg.ini or from the
// system's USB serial adapters, and the programmer model names.
#pragma once

#include <cstdint>
#include <filesystem>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace gf::link {

inline constexpr int kMaxChannels = 10;
inline constexpr std::string_view kConfigFileName = "ConfigDvg.ini";

// Entries of the [Connection] section, in file order.
struct ConnectionConfig {
    std::vector<std::string> ports;
    std::string error;  // set when a TOTDEV value is not an integer; entries so far are kept
};

// Reads ConfigDvg.ini. The first line is a title and never the header; "[Connection]" is
// matched exactly. After it, keys are case-insensitive: TOTDEV=n (n an integer) and DEVk=name
// (k 1..10; other numbers are ignored). A name with '/' is a device path kept verbatim; a
// name with a 'C' is taken from its first 'C', upper-cased (dev1=com4 gives COM4); any other
// name is a device in /dev, kept as written.
ConnectionConfig parseConnectionConfig(std::istream& in);

// The system's candidate ports in channel order, already checked to be free.
class PortEnumerator {
  public:
    virtual ~PortEnumerator() = default;
    virtual std::vector<std::string> usablePorts() = 0;
};

struct PortList {
    enum class Source { Config, System };
    Source source = Source::System;
    std::vector<std::string> ports;  // in channel order
    int channelCount = 0;            // ports.size(), at most 10
    std::string error;               // the reason the list could not be read to its end
};

// ConfigDvg.ini in `configFolder` when it exists, otherwise the enumerator.
PortList buildPortList(const std::filesystem::path& configFolder, PortEnumerator& system);

// Model name of a programmer type code ("Dravix200MSP" for 13; "Dravix200XXX" for unknown).
std::string_view modelName(std::uint8_t typeCode);

}  // namespace gf::link
