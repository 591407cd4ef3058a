// Records for the record store's tests: every field set, and a compact way to vary the few
// that a case is about.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "ops/records.h"

namespace gf::test {

inline ops::UnitRecord unitRecord(int channel, bool ok, int status = 0,
                                  std::optional<std::uint32_t> serial = std::nullopt,
                                  std::string time = "2026-03-01 08:00:00") {
    ops::UnitRecord r;
    r.time = std::move(time);
    r.station = "line-2 station A";
    r.job = "pump-ctrl.gfp";
    r.jobChecksum = 0xDEADBEEF;
    r.chip = "MSP430F5529";
    r.imageCrc32 = 0xFFFFFFFF;
    r.channel = channel;
    r.port = "/dev/ttyUSB" + std::to_string(channel - 1);
    r.box = "RZ700MSP V1.00";
    r.serial = serial;
    r.serialHigh = serial ? std::optional<std::uint32_t>(0x00010002) : std::nullopt;
    r.ok = ok;
    r.status = status;
    r.message = ok ? "OK" : "Verify failed at 0x4400 (\xE6\xA0\xA1\xE9\xAA\x8C)";
    r.lot = "LOT-2026-11";
    r.operatorName = "Zhang Wei";
    r.source = ops::RecordSource::Auto;
    return r;
}

// Every field, for comparing records as a whole.
inline auto fields(const ops::UnitRecord& r) {
    return std::tie(r.time, r.station, r.job, r.jobChecksum, r.chip, r.imageCrc32, r.channel,
                    r.port, r.box, r.serial, r.serialHigh, r.ok, r.status, r.message, r.lot,
                    r.operatorName, r.source);
}

}  // namespace gf::test
