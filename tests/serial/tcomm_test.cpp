// The serial port on both loops that drive it: the window's socket notifiers and the command
// line's poll loop.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QTest>
#include <vector>

#include "link/framing.h"
#include "link/protocol.h"
#include "link/receiver.h"
#include "posixio/pollloop.h"
#include "qtio/tcomm.h"
#include "sim_process.h"

namespace {

using namespace gf;
using Bytes = std::vector<std::uint8_t>;

// Records the events of one port and runs received bytes through the receive path.
struct Recorder : link::PortListener {
    // Reassembles frames from the raw blocks the port hands over, in whatever pieces they arrive.
    link::Receiver receiver;
    std::vector<Bytes> packets;
    std::vector<std::uint32_t> lineErrors;
    int hangups = 0;

    // Each frame is decoded into a buffer of kPacketBufferSize and kept only if decoding returns
    // STATUS_OK, so a frame that does not decode leaves packets unchanged.
    void portReceived(std::span<const std::uint8_t> block) override {
        receiver.receive(block, [this](std::span<const std::uint8_t> frame) {
            Bytes in(frame.begin(), frame.end());
            Bytes packet(link::kPacketBufferSize);
            std::size_t inLength = in.size();
            std::size_t decoded = 0;
            if (link::decodeFrame(in, inLength, packet, decoded) == link::STATUS_OK) {
                packet.resize(decoded);
                packets.push_back(packet);
            }
        });
    }
    void portLineError(std::uint32_t flags) override { lineErrors.push_back(flags); }
    void portHungUp() override { ++hangups; }
};

// The window's loop: TComm on Qt's socket notifiers and queued events.
struct QtLoop {
    // TComm takes only the listener, and the waits below run Qt's event processing through QTest
    // while they poll the predicate.
    std::unique_ptr<posixio::SerialPort> port(link::PortListener& listener) {
        return std::make_unique<qtio::TComm>(listener);
    }
    bool waitFor(const std::function<bool()>& done, int ms) { return QTest::qWaitFor(done, ms); }
    void wait(int ms) { QTest::qWait(ms); }
};

// The command line's loop.
struct PollLoop {
    // Every port made by port() watches this loop, so only runUntil on this same loop serves its
    // events.
    posixio::PollLoop loop;
    std::unique_ptr<posixio::SerialPort> port(link::PortListener& listener) {
        return std::make_unique<posixio::SerialPort>(listener, loop.watch());
    }
    bool waitFor(const std::function<bool()>& done, int ms) {
        return loop.runUntil(done, std::chrono::milliseconds(ms));
    }
    // The predicate never holds, so runUntil dispatches events for the whole time.
    void wait(int ms) {
        loop.runUntil([] { return false; }, std::chrono::milliseconds(ms));
    }
};

template <typename Loop>
class SerialPortOn : public testing::Test {
  protected:
    Loop loop;
};

struct LoopName {
    template <typename Loop>
    static std::string GetName(int) {
        // Names the typed instances "Qt" and "Poll" in the test names.
        return std::is_same_v<Loop, QtLoop> ? "Qt" : "Poll";
    }
};
using Loops = testing::Types<QtLoop, PollLoop>;
TYPED_TEST_SUITE(SerialPortOn, Loops, LoopName);

// Returns the ECommsError text, or "no error" when the open succeeds; any other exception type
// passes through to the test.
std::string openError(link::Port& port, const std::string& name) {
    try {
        port.open(name);
    } catch (const link::ECommsError& e) {
        return e.what();
    }
    return "no error";
}

// User plus system CPU time of this process in seconds, with the microsecond fields scaled by 1e6;
// for example 1 s and 250000 µs gives 1.25.
double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A pseudo-terminal of the test's own, to look at the line from the other side.
struct OwnPty {
    // The test keeps the master and hands the slave path to the port; grantpt and unlockpt must
    // run before the slave can be opened.
    int master = -1;
    std::string slave;
    OwnPty() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        grantpt(master);
        unlockpt(master);
        slave = ptsname(master);
    }
    ~OwnPty() { hangUp(); }
    // Closes the other side, as an unplugged adapter would.
    void hangUp() {
        if (master >= 0) {
            ::close(master);
            master = -1;
        }
    }
};

// Uses the second of two boxes and expects the port to report 1'000'000 as its line speed.
TYPED_TEST(SerialPortOn, IdentifiesAVirtualProgrammerThroughTheReceivePath) {
    SimProcess sim(2);
    ASSERT_EQ(sim.devices().size(), 2U);
    ASSERT_TRUE(QFile::exists(sim.configFile()));
    Recorder recorder;
    const auto port = this->loop.port(recorder);
    port->open(sim.devices()[1]);
    EXPECT_TRUE(port->isOpen());
    EXPECT_EQ(port->lineSpeed(), 1'000'000U);
    EXPECT_TRUE(port->writeBlock(link::kIdentificationRequest));
    // Waits up to 10 s for the first frame that decodes.
    ASSERT_TRUE(this->loop.waitFor([&] { return !recorder.packets.empty(); }, 10000));
    std::string text;
    EXPECT_EQ(link::identificationCheck(recorder.packets[0], link::kExpectedModel, text),
              link::IDENT_OK);
    EXPECT_EQ(text, "RZ700MSP V1.00");
    EXPECT_TRUE(recorder.lineErrors.empty());
    EXPECT_EQ(recorder.hangups, 0);
}

TYPED_TEST(SerialPortOn, StoppedSimulatorHangsUpOnceAndThePortGoesQuiet) {
    auto sim = std::make_unique<SimProcess>(1);
    Recorder recorder;
    const auto port = this->loop.port(recorder);
    port->open(sim->devices()[0]);
    sim.reset();  // SIGTERM: the simulator closes its side of the terminal
    ASSERT_TRUE(this->loop.waitFor([&] { return recorder.hangups > 0; }, 10000));
    // Measures CPU time over a 500 ms wait after the hang-up; more than 0.2 s means the loop kept
    // waking on the dead descriptor.
    const double before = cpuSeconds();
    this->loop.wait(500);
    const double busy = cpuSeconds() - before;
    EXPECT_EQ(recorder.hangups, 1);
    EXPECT_LT(busy, 0.2) << "the port kept the event loop busy after the hang-up";
    EXPECT_TRUE(port->isOpen());  // closing is the station's decision
    // The port stays open, but writing to it is refused.
    EXPECT_FALSE(port->writeBlock(link::kIdentificationRequest));
    port->close();
    EXPECT_FALSE(port->isOpen());
}

TEST(TComm, SimulatorRemovesItsConfigFileWhenStopped) {
    SimProcess sim(1);
    ASSERT_TRUE(QFile::exists(sim.configFile()));
    // A SIGTERM stop is expected to exit with code 0 and to have removed the config file.
    EXPECT_EQ(sim.stop(), 0);
    EXPECT_FALSE(QFile::exists(sim.configFile()));
}

TEST(TComm, AppliesRaw1MBaud8N2WithoutFlowControl) {
    OwnPty pty;
    Recorder recorder;
    qtio::TComm port(recorder);
    port.open(pty.slave);
    posixio::serialline::Settings s;
    // The settings are read through the master side and must show what the port applied to the
    // slave.
    ASSERT_EQ(posixio::serialline::readSettings(pty.master, s), 0);
    EXPECT_EQ(s.outputSpeed, 1'000'000U);
    EXPECT_EQ(s.inputSpeed, 1'000'000U);
    EXPECT_TRUE(s.eightDataBits);
    EXPECT_TRUE(s.twoStopBits);
    EXPECT_FALSE(s.parity);
    EXPECT_FALSE(s.hardwareFlow);
    EXPECT_FALSE(s.softwareFlow);
    EXPECT_TRUE(s.raw);
    // vmin 1: a read returns as soon as one byte is there.
    EXPECT_EQ(s.vmin, 1);
}

TYPED_TEST(SerialPortOn, DropsInputThatArrivedBeforeItOpened) {
    OwnPty pty;
    // "stale" sits in the slave's input before the port opens. If the port kept it, the first
    // frame would not decode to exactly the bytes 1 to 8.
    const int slaveFd = ::open(pty.slave.c_str(), O_RDWR | O_NOCTTY);  // keeps the line up
    ASSERT_EQ(::write(pty.master, "stale", 5), 5);
    this->loop.wait(20);
    Recorder recorder;
    const auto port = this->loop.port(recorder);
    port->open(pty.slave);
    const Bytes fresh{0xC0, 1, 2, 3, 4, 5, 6, 7, 8, 0xC0};
    ASSERT_EQ(::write(pty.master, fresh.data(), fresh.size()), 10);
    ASSERT_TRUE(this->loop.waitFor([&] { return !recorder.packets.empty(); }, 10000));
    EXPECT_EQ(recorder.packets[0], (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    ::close(slaveFd);
}

TYPED_TEST(SerialPortOn, WritesReachTheDeviceInOrder) {
    OwnPty pty;
    Recorder recorder;
    const auto port = this->loop.port(recorder);
    port->open(pty.slave);
    Bytes expected;
    // Forty blocks of 1000 bytes, 40,000 in all, each filled with its own index, so a lost or
    // reordered block changes the comparison.
    for (int i = 0; i < 40; ++i) {
        const Bytes block(1000, static_cast<std::uint8_t>(i));
        ASSERT_TRUE(port->writeBlock(block));
        expected.insert(expected.end(), block.begin(), block.end());
    }
    Bytes got;
    const int flags = fcntl(pty.master, F_GETFL);
    // Non-blocking, so the read inside the predicate returns at once when nothing is there and the
    // loop keeps running.
    fcntl(pty.master, F_SETFL, flags | O_NONBLOCK);
    ASSERT_TRUE(this->loop.waitFor(
        [&] {
            std::uint8_t buf[4096];
            ssize_t n;
            while ((n = ::read(pty.master, buf, sizeof buf)) > 0) {
                got.insert(got.end(), buf, buf + n);
            }
            return got.size() >= expected.size();
        },
        10000));
    EXPECT_EQ(got, expected);
}

// The station may be inside the call that queued the block when the write fails, so the
// hang-up comes afterwards, from the loop; a port destroyed by then reports nothing.
TYPED_TEST(SerialPortOn, AFailedWriteHangsUpOnceAfterTheCall) {
    OwnPty kept;
    OwnPty dropped;
    Recorder keptRecorder;
    Recorder droppedRecorder;
    // Both ports lose their other side before writing. Each write is still accepted, and no
    // hang-up is reported during the call.
    const auto port = this->loop.port(keptRecorder);
    auto droppedPort = this->loop.port(droppedRecorder);
    port->open(kept.slave);
    droppedPort->open(dropped.slave);
    kept.hangUp();
    dropped.hangUp();
    EXPECT_TRUE(port->writeBlock(link::kIdentificationRequest));
    EXPECT_TRUE(droppedPort->writeBlock(link::kIdentificationRequest));
    EXPECT_EQ(keptRecorder.hangups, 0);
    // Destroyed before the loop runs, so its pending hang-up must never reach droppedRecorder.
    droppedPort.reset();
    ASSERT_TRUE(this->loop.waitFor([&] { return keptRecorder.hangups > 0; }, 10000));
    // The extra 100 ms checks that the hang-up is not repeated.
    this->loop.wait(100);
    EXPECT_EQ(keptRecorder.hangups, 1);
    EXPECT_EQ(droppedRecorder.hangups, 0);
    // After the hang-up nothing is left queued, and further writes are refused.
    EXPECT_FALSE(port->writing());
    EXPECT_FALSE(port->writeBlock(link::kIdentificationRequest));
}

// The last request of a job (a restart, the end of an upgrade) is written just before the
// port closes; closing must not throw away what the device has not yet taken.
// The loss was a race with the kernel passing the bytes on, hence the many rounds.
TEST(TComm, ClosingKeepsWhatWasWritten) {
    const Bytes finish{0xC0, 0x2F, 0x00, 'R', 'S', 0x00, 0x00, 0x02, 0x00, 0xC0};
    // Each round uses a fresh pty. writing() being false means writeBlock left nothing queued, so
    // only close() could lose the bytes.
    for (int round = 0; round < 2000; ++round) {
        OwnPty pty;
        Recorder recorder;
        qtio::TComm port(recorder);
        port.open(pty.slave);
        ASSERT_TRUE(port.writeBlock(finish));
        ASSERT_FALSE(port.writing());
        port.close();
        std::uint8_t buf[64];
        const int flags = fcntl(pty.master, F_GETFL);
        fcntl(pty.master, F_SETFL, flags | O_NONBLOCK);
        // One non-blocking read of up to 64 bytes must return exactly the 10 bytes of finish.
        const ssize_t n = ::read(pty.master, buf, sizeof buf);
        ASSERT_EQ(n, static_cast<ssize_t>(finish.size())) << "round " << round;
        EXPECT_TRUE(std::equal(finish.begin(), finish.end(), buf));
    }
}

TEST(TComm, OpenFailuresCarryTheirTexts) {
    Recorder recorder;
    qtio::TComm port(recorder);
    // A missing device and a name like "COM77" both give "Error opening serial port:" followed by
    // the name. A file that opens but is not a terminal gives its own text, trailing space
    // included.
    EXPECT_EQ(openError(port, "/dev/gangflash-no-such-port"),
              "Error opening serial port:/dev/gangflash-no-such-port");
    EXPECT_EQ(openError(port, "COM77"), "Error opening serial port:COM77");
    EXPECT_EQ(openError(port, "/dev/null"), "File handle is not a comm handle ");
    EXPECT_FALSE(port.isOpen());

    OwnPty pty;
    port.open(pty.slave);
    // A second open on the same object is refused as already opened. While the first port holds
    // the pty, another object is refused, and after close() it opens.
    EXPECT_EQ(openError(port, pty.slave), "This serial port already opened");
    qtio::TComm second(recorder);
    EXPECT_EQ(openError(second, pty.slave), "Error opening serial port:" + pty.slave);
    port.close();
    EXPECT_EQ(openError(second, pty.slave), "no error");
}

TEST(TComm, WriteBlockRefusesAClosedPortAndAnEmptyBlock) {
    Recorder recorder;
    qtio::TComm port(recorder);
    // Refused before open, with an empty block, and after close.
    EXPECT_FALSE(port.writeBlock(link::kIdentificationRequest));
    OwnPty pty;
    port.open(pty.slave);
    EXPECT_FALSE(port.writeBlock({}));
    port.close();
    EXPECT_FALSE(port.writeBlock(link::kIdentificationRequest));
}

}  // namespace
