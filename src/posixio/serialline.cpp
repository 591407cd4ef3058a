/*
 * Wraps each serial-line ioctl in a function that returns 0 or the errno of the failing call, so
 * callers never read errno themselves. Line settings go through termios2, which carries the speed
 * as a plain number under BOTHER instead of a fixed speed code. Each function that changes a
 * structure fetches it first, changes only its own fields and sets it back, so the driver keeps
 * everything else.
 */
#include "posixio/serialline.h"

#include <asm/termios.h>
#include <linux/serial.h>
#include <cerrno>

// <sys/ioctl.h> redefines what <asm/termios.h> defines; only the function is needed.
extern "C" int ioctl(int fd, unsigned long request, ...) noexcept;

namespace gf::posixio::serialline {
namespace {

// Gives 0 on success, else errno; it must run straight after the ioctl, before anything else can
// change errno.
int call(int result) {
    return result == 0 ? 0 : errno;
}

}  // namespace

int applyRaw8N2(int fd, std::uint32_t baud) {
    termios2 t{};
    if (ioctl(fd, TCGETS2, &t) != 0) {
        return errno;
    }
    // INPCK stays on: some adapters (CP210x) only count line errors with it.
    t.c_iflag = INPCK;
    t.c_oflag = 0;
    t.c_lflag = 0;
    // BOTHER makes the driver take c_ispeed and c_ospeed below as the literal speed, e.g. 1 000
    // 000; CLOCAL ignores the carrier line.
    t.c_cflag = CS8 | CSTOPB | CREAD | CLOCAL | BOTHER;
    t.c_ispeed = baud;
    t.c_ospeed = baud;
    // VMIN 1 with VTIME 0 means a read waits for at least one byte with no timer.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return call(ioctl(fd, TCSETS2, &t));
}

int readSettings(int fd, Settings& s) {
    termios2 t{};
    if (ioctl(fd, TCGETS2, &t) != 0) {
        return errno;
    }
    s.outputSpeed = t.c_ospeed;
    s.inputSpeed = t.c_ispeed;
    s.eightDataBits = (t.c_cflag & CSIZE) == CS8;
    s.twoStopBits = (t.c_cflag & CSTOPB) != 0;
    s.parity = (t.c_cflag & PARENB) != 0;
    s.hardwareFlow = (t.c_cflag & CRTSCTS) != 0;
    s.softwareFlow = (t.c_iflag & (IXON | IXOFF)) != 0;
    // True only when every listed local, output and input processing flag is clear; any one set
    // makes it false.
    s.raw = (t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN)) == 0 && (t.c_oflag & OPOST) == 0 &&
            (t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | IXON)) == 0;
    s.vmin = t.c_cc[VMIN];
    s.vtime = t.c_cc[VTIME];
    return 0;
}

int clearDtrRts(int fd) {
    int bits = TIOCM_DTR | TIOCM_RTS;
    return call(ioctl(fd, TIOCMBIC, &bits));
}

int setLowLatency(int fd) {
    serial_struct ss{};
    if (ioctl(fd, TIOCGSERIAL, &ss) != 0) {
        return errno;
    }
    // The read before the write keeps the driver's other serial_struct fields; a driver without
    // TIOCGSERIAL fails at the read.
    ss.flags |= ASYNC_LOW_LATENCY;
    return call(ioctl(fd, TIOCSSERIAL, &ss));
}

int flushBoth(int fd) {
    return call(ioctl(fd, TCFLSH, TCIOFLUSH));
}

int flushInput(int fd) {
    return call(ioctl(fd, TCFLSH, TCIFLUSH));
}

int setExclusive(int fd, bool exclusive) {
    return call(ioctl(fd, exclusive ? TIOCEXCL : TIOCNXCL));
}

int readErrorCounters(int fd, ErrorCounters& c) {
    serial_icounter_struct ic{};
    if (ioctl(fd, TIOCGICOUNT, &ic) != 0) {
        return errno;
    }
    c.frame = static_cast<std::uint32_t>(ic.frame);
    c.parity = static_cast<std::uint32_t>(ic.parity);
    // Driver-buffer overruns are added to hardware overruns, so a change in either shows as one
    // overrun.
    c.overrun = static_cast<std::uint32_t>(ic.overrun + ic.buf_overrun);
    c.brk = static_cast<std::uint32_t>(ic.brk);
    return 0;
}

}  // namespace gf::posixio::serialline
