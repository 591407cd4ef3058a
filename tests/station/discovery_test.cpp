/*
 * Tests finding the boxes. findDevices lists the ports from the system scan or from the config
 * file's [Connection] section, opens them, and sends an identification request on each. The boxes'
 * replies stay pending until Bench::deliver passes them to the port listeners. A channel becomes
 * connected only when the reply names the expected model. The tests also cover re-discovery, the
 * deferred search at start-up, the reset sent on resetMonitoring, disconnecting, and hang-ups.
 */
#include <gtest/gtest.h>

#include "base/strformat.h"
#include "bench.h"
#include "link/framing.h"
#include "link/protocol.h"

namespace {

using namespace gf;
using gf::test::Bench;
using Bytes = std::vector<std::uint8_t>;

// Gives the bench's device name for box i. Port names and the port box items are compared against
// it.
std::string dev(int i) {
    return Bench::device(i);
}

// A bench with n boxes listed by the system scan.
void addSystemBoxes(Bench& bench, int n) {
    for (int i = 0; i < n; ++i) {
        bench.addSystemBox(i);
    }
}

// Both steps are needed. Without deliver the identification replies stay pending and no channel
// connects.
void discover(Bench& bench) {
    bench.station().findDevices();
    bench.deliver();
}

// Twelve ports are scanned, but only ten channels are made. Boxes 10 and 11 are opened but never
// asked to identify.
TEST(Discovery, TwelveCandidatesOpenAndAskOnlyTen) {
    Bench bench;
    addSystemBoxes(bench, 12);
    discover(bench);
    const auto& channels = bench.station().channels();
    EXPECT_EQ(channels.channelCount, 10);
    EXPECT_EQ(channels.foundCount(), 10);
    for (int ch = 0; ch < 10; ++ch) {
        EXPECT_TRUE(channels[ch].connected) << ch;
        EXPECT_EQ(channels[ch].currentOp, ops::OP_IDLE);
        EXPECT_EQ(bench.station().commName(ch), dev(ch));
        EXPECT_EQ(bench.channelLog(ch), std::vector<std::string>{"Found Device : RZ700MSP V1.00!"});
    }
    EXPECT_EQ(bench.box(dev(10))->identificationsAnswered(), 0);
    EXPECT_EQ(bench.box(dev(11))->identificationsAnswered(), 0);
    // 50 ms after opening, then 10 ms before each request.
    std::vector<int> pauses{50};
    // This gives eleven pauses in all: the 50 ms wait, then ten waits of 10 ms.
    pauses.insert(pauses.end(), 10, 10);
    EXPECT_EQ(bench.clock.pauses, pauses);
    EXPECT_EQ(bench.station().model().infoPanel, "RZ700MSP V1.00");
    EXPECT_EQ(bench.station().model().layout.barsShown, 10);
}

// Channel 1's box answers with a foreign model and channel 2's with a generic model. Neither
// connects. Only the foreign one logs the not-found text, and the info panel shows that text even
// though channel 0 was found.
TEST(Discovery, ForeignAndGenericModelsStayUnconnected) {
    Bench bench;
    addSystemBoxes(bench, 3);
    bench.addBox(dev(1), {"OTHER BOX V2"});
    bench.addBox(dev(2), {"Dravix200XXX V1.0"});
    discover(bench);
    const auto& channels = bench.station().channels();
    EXPECT_TRUE(channels[0].connected);
    EXPECT_FALSE(channels[1].connected);
    EXPECT_FALSE(channels[2].connected);
    EXPECT_EQ(channels.foundCount(), 1);
    EXPECT_EQ(bench.channelLog(1), std::vector<std::string>{"未找到设备！"});
    // Without an upgrade file the generic box is left alone, silently.
    EXPECT_TRUE(bench.channelLog(2).empty());
    EXPECT_EQ(bench.station().model().infoPanel, "未找到设备！");
}

// With two boxes the log has four lines. The first two are search lines numbered from 1. Next
// comes one found line per box, prefixed with C and its channel number counted from 1.
TEST(Discovery, LogsEachSearchLineAndTheLogLineFormat) {
    Bench bench;
    addSystemBoxes(bench, 2);
    discover(bench);
    const auto& log = bench.log();
    ASSERT_EQ(log.size(), 4U);
    EXPECT_EQ(log[0], "> 12:34:56 查找设备1............");
    EXPECT_EQ(log[1], "> 12:34:56 查找设备2............");
    EXPECT_EQ(log[2], "> 12:34:56 C1: Found Device : RZ700MSP V1.00!");
}

// The config lists three ports, and no box sits on the second. That one fails to open and posts a
// single information naming it. Its channel keeps the port name and the NotOpened outcome, while
// the third port is still asked exactly once.
TEST(Discovery, APortThatCannotBeOpenedKeepsItsChannelAndTheRestAreAsked) {
    Bench bench;
    bench.addBox("/dev/ttyUSB0");
    bench.addBox("/dev/ttyUSB2");
    bench.writeConfig(
        "ports\n[Connection]\nDEV1=/dev/ttyUSB0\nDEV2=/dev/ttyUSB1\nDEV3=/dev/ttyUSB2\n");
    discover(bench);
    EXPECT_EQ(bench.op.informations,
              std::vector<std::string>{"Error opening serial port:/dev/ttyUSB1"});
    const auto& channels = bench.station().channels();
    EXPECT_TRUE(channels[0].connected);
    EXPECT_FALSE(bench.port(1).isOpen());
    EXPECT_EQ(channels[1].outcome, ops::Outcome::NotOpened);
    EXPECT_EQ(channels[1].status, ops::kStatusNotOpened);
    EXPECT_NE(channels[1].message.find("/dev/ttyUSB1"), std::string::npos);
    EXPECT_EQ(bench.station().commName(1), "/dev/ttyUSB1");
    EXPECT_TRUE(channels[2].connected);
    EXPECT_EQ(bench.box("/dev/ttyUSB2")->identificationsAnswered(), 1);
    EXPECT_EQ(channels.foundCount(), 2);
    EXPECT_TRUE(bench.station().discoveryAnswered());
}

// A non-integer TOTDEV value gives one information naming the value and ConfigDvg.ini, and no port
// is opened.
TEST(Discovery, BadTotdevValueIsShownAndNothingIsOpened) {
    Bench bench;
    bench.addBox("/dev/ttyUSB0");
    bench.writeConfig("ports\n[Connection]\nDEV1=/dev/ttyUSB0\nTOTDEV=two\n");
    discover(bench);
    ASSERT_EQ(bench.op.informations.size(), 1U);
    EXPECT_NE(bench.op.informations[0].find("is not a valid integer value"), std::string::npos)
        << bench.op.informations[0];
    EXPECT_NE(bench.op.informations[0].find("ConfigDvg.ini"), std::string::npos);
    EXPECT_FALSE(bench.port(0).isOpen());
}

// With no system ports, the port box shows its empty-list text, no channels exist and nothing is
// logged.
TEST(Discovery, NoSystemPortsShowsTheEmptyText) {
    Bench bench;
    discover(bench);
    EXPECT_EQ(bench.station().model().portBox.text, "无可用的串口");
    EXPECT_EQ(bench.station().channels().channelCount, 0);
    EXPECT_TRUE(bench.log().empty());
}

// A second discovery after a port disappears resets that port's channel, closes its port and lists
// only the remaining port.
TEST(Discovery, RediscoveryStartsFromACleanSlate) {
    Bench bench;
    addSystemBoxes(bench, 2);
    discover(bench);
    bench.systemPorts.pop_back();
    discover(bench);
    const auto& channels = bench.station().channels();
    EXPECT_EQ(channels.foundCount(), 1);
    EXPECT_TRUE(channels[0].connected);
    EXPECT_FALSE(channels[1].connected);
    EXPECT_FALSE(bench.port(1).isOpen());
    EXPECT_EQ(bench.station().model().portBox.items, std::vector<std::string>{dev(0)});
}

// startUp only logs the greeting. The search runs on the first timer2 tick, and later ticks do not
// search again: the box answers exactly one identification.
TEST(Discovery, StartUpDefersTheSearchToTheFirstTimer2Tick) {
    Bench bench;
    addSystemBoxes(bench, 1);
    bench.station().startUp();
    EXPECT_FALSE(bench.port(0).isOpen());
    EXPECT_EQ(bench.log().front(), "> 12:34:56 Hello DravixGenX-MSP User!------");
    bench.station().timer2Tick();
    bench.deliver();
    EXPECT_TRUE(bench.station().channels()[0].connected);
    bench.station().timer2Tick();  // later ticks do nothing
    EXPECT_EQ(bench.box(dev(0))->identificationsAnswered(), 1);
}

// resetMonitoring writes exactly this frame to the connected box. Channel 1's box answered with a
// foreign model, so its port gets nothing.
TEST(Discovery, RestartMonitoringSendsResetToConnectedBoxesOnly) {
    Bench bench;
    addSystemBoxes(bench, 2);
    bench.addBox(dev(1), {"OTHER"});
    discover(bench);
    // This drops what discovery wrote, so only the reset frame is counted.
    bench.port(0).written.clear();
    bench.port(1).written.clear();
    bench.station().resetMonitoring();
    ASSERT_EQ(bench.port(0).written.size(), 1U);
    EXPECT_EQ(bench.port(0).written[0],
              (Bytes{0xC0, 0x8A, 0x52, 0x45, 0x53, 0x54, 0xA8, 0x02, 0x00, 0x00, 0x00, 0xCD, 0x02,
                     0xC0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_TRUE(bench.port(1).written.empty());
}

// disconnectPorts closes every port but leaves the connected flags set.
TEST(Discovery, DisconnectClosesPortsButKeepsConnectedFlags) {
    Bench bench;
    addSystemBoxes(bench, 2);
    discover(bench);
    bench.station().disconnectPorts();
    EXPECT_FALSE(bench.port(0).isOpen());
    EXPECT_FALSE(bench.port(1).isOpen());
    EXPECT_TRUE(bench.station().channels()[0].connected);
}

// A hang-up closes that port, clears its channel's connected flag and removes its name from the
// port box by name, not by index. When the list empties, the box shows the connect prompt.
TEST(Discovery, HangUpRemovesTheChannelsPortEntry) {
    Bench bench;
    addSystemBoxes(bench, 4);
    discover(bench);
    bench.port(2).listener().portHungUp();
    EXPECT_FALSE(bench.port(2).isOpen());
    EXPECT_FALSE(bench.station().channels()[2].connected);
    EXPECT_EQ(bench.station().model().portBox.items,
              (std::vector<std::string>{dev(0), dev(1), dev(3)}));
    // A second hang-up removes its own port, although the list has shifted.
    bench.port(3).listener().portHungUp();
    EXPECT_EQ(bench.station().model().portBox.items, (std::vector<std::string>{dev(0), dev(1)}));
    bench.port(0).listener().portHungUp();
    bench.port(1).listener().portHungUp();
    EXPECT_TRUE(bench.station().model().portBox.items.empty());
    EXPECT_EQ(bench.station().model().portBox.text, "请连接设备......");
}

}  // namespace
