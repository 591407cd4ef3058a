#include "sim/ptyhost.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace gf::sim {
namespace {

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

PtyHost::PtyHost(int boxes, const BoxConfig& config) {
    for (int i = 0; i < boxes; ++i) {
        auto slot = std::make_unique<Slot>(Slot{-1, -1, Box(config), {}});
        slots_.push_back(std::move(slot));
        Slot& s = *slots_.back();
        s.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (s.master < 0) {
            fail("cannot create a pseudo-terminal");
        }
        if (::grantpt(s.master) != 0 || ::unlockpt(s.master) != 0) {
            fail("cannot unlock a pseudo-terminal");
        }
        const char* name = ::ptsname(s.master);
        if (name == nullptr) {
            fail("cannot name a pseudo-terminal");
        }
        paths_.emplace_back(name);
        s.slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (s.slave < 0) {
            fail(std::string("cannot open ") + name);
        }
        // Raw from the start, so nothing is echoed back before the station sets the line.
        termios t{};
        if (::tcgetattr(s.slave, &t) != 0) {
            fail(std::string("cannot read the settings of ") + name);
        }
        ::cfmakeraw(&t);
        ::tcsetattr(s.slave, TCSANOW, &t);
    }
}

PtyHost::~PtyHost() {
    for (auto& s : slots_) {
        if (s->slave >= 0) {
            ::close(s->slave);
        }
        if (s->master >= 0) {
            ::close(s->master);
        }
    }
}

void PtyHost::run(int stopFd) {
    std::vector<pollfd> fds(slots_.size() + 1);
    for (;;) {
        for (std::size_t i = 0; i < slots_.size(); ++i) {
            fds[i] = {slots_[i]->master,
                      static_cast<short>(POLLIN | (slots_[i]->pending.empty() ? 0 : POLLOUT)), 0};
        }
        fds.back() = {stopFd, POLLIN, 0};
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("poll");
        }
        if (fds.back().revents != 0) {
            return;
        }
        for (std::size_t i = 0; i < slots_.size(); ++i) {
            if ((fds[i].revents & POLLIN) != 0) {
                serviceRead(*slots_[i]);
            }
            if (!slots_[i]->pending.empty()) {
                serviceWrite(*slots_[i]);
            }
        }
    }
}

void PtyHost::serviceRead(Slot& slot) {
    std::array<std::uint8_t, 4096> buffer;
    const ssize_t n = ::read(slot.master, buffer.data(), buffer.size());
    if (n > 0) {
        slot.box.receive(std::span(buffer.data(), static_cast<std::size_t>(n)), slot.pending);
    }
}

void PtyHost::serviceWrite(Slot& slot) {
    const ssize_t n = ::write(slot.master, slot.pending.data(), slot.pending.size());
    if (n > 0) {
        slot.pending.erase(slot.pending.begin(), slot.pending.begin() + n);
    }
}

}  // namespace gf::sim
