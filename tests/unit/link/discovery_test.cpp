/*
 * Checks the parsing of the connection configuration and the port list built from it.
 * parseConnectionConfig expects a title line before a case-sensitive section header, and returns
 * the entries' ports in file order together with any error text. buildPortList falls back to the
 * enumerator's ports when the folder holds no configuration file and reports the resulting channel
 * count, and modelName maps a type code to a model name.
 */
#include "link/discovery.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using gf::link::parseConnectionConfig;
using Names = std::vector<std::string>;

// Each case gives the text, the ports expected in order and whether an error is reported; a value
// such as xcom9 or com4 comes back as COM9 or COM4, other names keep their case, DEV numbers
// outside 1..10 are ignored, and a non-integer TOTDEV is an error that drops the entries after it.
TEST(ConnectionConfig, Entries) {
    struct Case {
        const char* what;
        const char* text;
        Names ports;
        bool error;
    };
    const Case cases[] = {
        {"title, header, two entries",
         "Title\n[Connection]\nDEV1=COM5\nDEV2=COM3\n",
         {"COM5", "COM3"},
         false},
        {"header only on the first line", "[Connection]\nDEV1=COM5\n", {}, false},
        {"header is case-sensitive", "t\n[connection]\nDEV1=COM5\n", {}, false},
        {"lower-case keys and names", "t\n[Connection]\ndev1=com4\n", {"COM4"}, false},
        {"Windows line ends", "t\r\n[Connection]\r\nTOTDEV=1\r\nDEV1=COM7\r\n", {"COM7"}, false},
        {"name from its first C", "t\n[Connection]\nDEV1=xcom9\n", {"COM9"}, false},
        {"device paths keep their case",
         "t\n[Connection]\nDEV1=/dev/serial/by-id/usb-FTDI_A1\n",
         {"/dev/serial/by-id/usb-FTDI_A1"},
         false},
        {"bare device name without C", "t\n[Connection]\nDEV1=ttyUSB0\n", {"ttyUSB0"}, false},
        {"Linux device name with a C", "t\n[Connection]\nDEV1=ttyACM0\n", {"ttyACM0"}, false},
        {"file order, not key order",
         "t\n[Connection]\nDEV2=COM2\nDEV1=COM1\n",
         {"COM2", "COM1"},
         false},
        {"numbers outside 1..10 ignored",
         "t\n[Connection]\nDEV0=COM1\nDEV11=COM2\nDEV10=COM3\n",
         {"COM3"},
         false},
        {"other lines ignored", "t\n[Connection]\n; note\nBAUD=9600\nDEV1=COM1\n", {"COM1"}, false},
        {"TOTDEV must be an integer",
         "t\n[Connection]\nDEV1=COM1\nTOTDEV=x\nDEV2=COM2\n",
         {"COM1"},
         true},
        {"empty file", "", {}, false},
    };
    // SCOPED_TRACE labels each failure with its case's description, since all cases share one
    // test.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::istringstream in(c.text);
        const auto config = parseConnectionConfig(in);
        EXPECT_EQ(config.ports, c.ports);
        EXPECT_EQ(!config.error.empty(), c.error) << config.error;
    }
}

TEST(ConnectionConfig, TwelveEntriesGiveTenChannels) {
    struct None : gf::link::PortEnumerator {
        std::vector<std::string> usablePorts() override { return {}; }
    } none;
    struct Twelve : gf::link::PortEnumerator {
        std::vector<std::string> usablePorts() override { return Names(12, "ttyUSB0"); }
    } twelve;
    // The folder does not exist, so the list comes from the enumerator: all twelve ports stay in
    // it, but the channel count stops at 10, and an empty list gives 0.
    const auto list = gf::link::buildPortList("/nonexistent-gangflash-folder", twelve);
    EXPECT_EQ(list.source, gf::link::PortList::Source::System);
    EXPECT_EQ(list.ports.size(), 12U);
    EXPECT_EQ(list.channelCount, 10);
    EXPECT_EQ(gf::link::buildPortList("/nonexistent-gangflash-folder", none).channelCount, 0);
}

// Known type codes map to their model names; unknown codes, such as 14 and 255, all get the same
// fallback name.
TEST(ModelNames, ByTypeCode) {
    EXPECT_EQ(gf::link::modelName(13), "Dravix200MSP");
    EXPECT_EQ(gf::link::modelName(31), "Dravix200RS");
    EXPECT_EQ(gf::link::modelName(46), "Dravix200MG");
    EXPECT_EQ(gf::link::modelName(61), "Dravix200MPS");
    EXPECT_EQ(gf::link::modelName(14), "Dravix200XXX");
    EXPECT_EQ(gf::link::modelName(255), "Dravix200XXX");
}

}  // namespace
