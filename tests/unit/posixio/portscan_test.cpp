/*
 * Tests SysfsPortScanner against a fake sysfs and /dev built in the temp folder. Adapters are tty
 * class entries whose device links to a usb-serial driver. usablePorts leaves out ports locked
 * through another open file, and orders the rest by their USB device path in natural order rather
 * than by tty number. naturalLess compares runs of digits by their numeric value.
 */
#include "posixio/portscan.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;

// A small sysfs: tty class links into a device tree whose usb-serial ports link to their
// drivers, and a /dev with plain files standing in for the devices.
class FakeSysfs {
  public:
    FakeSysfs() {
        // The process id keeps parallel runs apart. remove_all clears anything left by an earlier
        // run with the same id.
        root_ = fs::temp_directory_path() / ("gangflash-sysfs-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(sys() / "class/tty");
        fs::create_directories(dev());
        for (const char* d : {"ftdi_sio", "cp210x", "pl2303"}) {
            fs::create_directories(sys() / "bus/usb-serial/drivers" / d);
        }
    }
    ~FakeSysfs() { fs::remove_all(root_); }

    // A tty whose usb-serial device sits at `usbPath` and is bound to `driver`.
    void addPort(const std::string& tty, const std::string& usbPath, const std::string& driver) {
        // The port sits under a PCI-style device path followed by usbPath, and the expected order
        // follows usbPath.
        const fs::path port = sys() / "devices/pci0000:00/0000:00:14.0" / usbPath / tty;
        fs::create_directories(port / "tty" / tty);
        // The driver link into bus/usb-serial/drivers is what marks the tty as a usb-serial
        // adapter.
        fs::create_symlink(sys() / "bus/usb-serial/drivers" / driver, port / "driver");
        // The tty's device link leads back to the port directory, and from there to its driver.
        // The class/tty entry then points at the tty directory.
        fs::create_symlink(port, port / "tty" / tty / "device");
        fs::create_symlink(port / "tty" / tty, sys() / "class/tty" / tty);
        // An empty plain file stands in for the device node, so the scanner can open and lock it.
        std::ofstream(dev() / tty) << "";
    }
    void addPlainTty(const std::string& tty) {
        // A virtual tty with no link to a usb-serial driver.
        fs::create_directories(sys() / "devices/virtual/tty" / tty);
        fs::create_symlink(sys() / "devices/virtual/tty" / tty, sys() / "class/tty" / tty);
    }

    fs::path sys() const { return root_ / "sys"; }
    fs::path dev() const { return root_ / "dev"; }

  private:
    fs::path root_;
};

TEST(PortScan, UsbAdaptersOfBothFamiliesInPhysicalOrder) {
    FakeSysfs fake;
    // ttyUSB numbers follow plug-in order; the channel order follows the hub ports.
    fake.addPort("ttyUSB0", "usb1/1-10/1-10:1.0", "ftdi_sio");
    fake.addPort("ttyUSB1", "usb1/1-2/1-2:1.0", "cp210x");
    fake.addPort("ttyUSB2", "usb1/1-1/1-1.3/1-1.3:1.0", "ftdi_sio");
    fake.addPort("ttyUSB3", "usb1/1-1/1-1.12/1-1.12:1.0", "ftdi_sio");
    fake.addPort("ttyUSB4", "usb1/1-3/1-3:1.0", "pl2303");
    fake.addPlainTty("ttyS0");
    gf::posixio::SysfsPortScanner scanner(fake.sys(), fake.dev());
    // 1-1.3 comes before 1-1.12 and 1-2 before 1-10 because digits are compared as numbers.
    // ttyUSB4 on pl2303 is left out although that driver folder exists, and ttyS0 is left out too.
    EXPECT_EQ(scanner.usablePorts(),
              (std::vector<std::string>{"ttyUSB2", "ttyUSB3", "ttyUSB1", "ttyUSB0"}));
}

TEST(PortScan, PortsInUseAreLeftOut) {
    FakeSysfs fake;
    fake.addPort("ttyUSB0", "usb1/1-1/1-1:1.0", "ftdi_sio");
    fake.addPort("ttyUSB1", "usb1/1-2/1-2:1.0", "ftdi_sio");
    const int held = ::open((fake.dev() / "ttyUSB0").c_str(), O_RDWR);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    gf::posixio::SysfsPortScanner scanner(fake.sys(), fake.dev());
    // adapters still lists both ports: the lock only takes ttyUSB0 out of usablePorts.
    EXPECT_EQ(scanner.adapters().size(), 2U);
    EXPECT_EQ(scanner.usablePorts(), std::vector<std::string>{"ttyUSB1"});
    ::close(held);
}

TEST(PortScan, MissingSysfsGivesNoPorts) {
    // A sysfs root that does not exist yields an empty list rather than an error.
    gf::posixio::SysfsPortScanner scanner("/nonexistent-gangflash-sys", "/dev");
    EXPECT_TRUE(scanner.usablePorts().empty());
}

TEST(PortScan, NaturalOrder) {
    EXPECT_TRUE(gf::posixio::naturalLess("1-2", "1-10"));
    EXPECT_FALSE(gf::posixio::naturalLess("1-10", "1-2"));
    // 3 and 12 are compared as numbers, so 1-1.3 comes first although the character '3' sorts
    // after '1'.
    EXPECT_TRUE(gf::posixio::naturalLess("1-1.3", "1-1.12"));
    // The first differing number run decides: usb1 before usb2, whatever follows.
    EXPECT_TRUE(gf::posixio::naturalLess("usb1/1-9", "usb2/1-1"));
    // Equal strings are not less than each other, as a strict ordering for sorting requires.
    EXPECT_FALSE(gf::posixio::naturalLess("a", "a"));
}

}  // namespace
