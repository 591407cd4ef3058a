// The station's other untrusted files: project, driver, upgrade, ConfigDvg.ini, GenLogX.cfg.
#include <cstdint>
#include <span>
#include <sstream>
#include <string>

#include "link/discovery.h"
#include "ops/driverfile.h"
#include "ops/fwupgrade.h"
#include "store/logcfg.h"
#include "store/project.h"

// The first byte, modulo 5, picks one of five parsers, and the remaining bytes are its input, as a
// byte span or as text. An empty input is ignored.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const auto bytes = std::span(data + 1, size - 1);
    const std::string text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    switch (data[0] % 5) {
        case 0: {
            gf::store::ProjectData d;
            std::string reason;
            gf::store::readProject(bytes, d, reason);
            break;
        }
        case 1: {
            // The driver image is static, so it outlives a single input. After each take(), the
            // routines for six opcodes are looked up.
            static gf::ops::DriverImage driver;
            driver.take(bytes);
            for (std::uint8_t op : {19, 21, 23, 25, 27, 32}) {
                (void)driver.routine(op);
            }
            break;
        }
        case 2:
            gf::ops::parseUpgradeFile(bytes);
            break;
        case 3: {
            std::istringstream in(text);
            gf::link::parseConnectionConfig(in);
            break;
        }
        default: {
            gf::store::LogSettings s;
            gf::store::parseLogSettings(text, s);
            break;
        }
    }
    return 0;
}
