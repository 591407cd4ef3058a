// Every programmed unit as a record, and the serial numbers handed out: the seam between
// the station and wherever records are kept. The station says what happened and asks for
// numbers; how they are stored, forwarded or shared between stations is the store's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace gf::ops {

// How the unit's result became known.
enum class RecordSource {
    BoxCycle,  // the final status report of a cycle the box ran by itself
    Auto,      // the end of the station's automatic sequence
    Program,   // the end of a program command
    Verify,    // the end of a verify command
};

struct UnitRecord {
    std::string time;  // the station's local "yyyy-MM-dd HH:mm:ss"
    std::string station;
    std::string job;                // the project file's name, or "<chip> <image file name>"
    std::uint32_t jobChecksum = 0;  // CRC32 of the project file, or of the image file
    std::string chip;
    std::uint32_t imageCrc32 = 0;  // CRC32 of the firmware file the image came from
    int channel = 0;               // 1..10, as the operator sees it
    std::string port;
    std::string box;  // the box's identification text
    // The unit's number: the low word, and the high word of an eight-byte number.
    std::optional<std::uint32_t> serial;
    std::optional<std::uint32_t> serialHigh;
    bool ok = false;
    int status = 0;  // the programmer's status, or a station status code (outcome.h)
    std::string message;
    std::string lot;
    std::string operatorName;
    RecordSource source = RecordSource::BoxCycle;
};

// One sequence of numbers: the same place in the same chip with the same fixed high word.
// Numbers of one range never repeat, whichever job or station hands them out.
struct SerialRange {
    std::string key;
    std::uint32_t increment = 1;
};

class RecordStore {
  public:
    virtual ~RecordStore() = default;

    // Keeps a record for good before returning; returns "" or the reason it could not be
    // kept (the station logs it and goes on).
    virtual std::string add(const UnitRecord& record) = 0;

    // Hands out `count` numbers of `range`, first + k * increment for k < count, that no
    // one was given before. Without `restart` they follow every number handed out so far,
    // never below `from`; with `restart` (the operator set a new start on purpose) they
    // start at `from`. Returns the first, or nothing with `error` saying why (the range
    // would pass 0xFFFFFFFF, a shared server cannot be asked).
    virtual std::optional<std::uint32_t> reserve(const SerialRange& range, std::uint32_t from,
                                                 std::uint32_t count, bool restart,
                                                 std::string& error) = 0;

    // The numbers of the last reservation from `firstUnused` on were not used: they may be
    // handed out again, unless another reservation of the range followed that one (then
    // nothing changes). `reservedEnd` is the number after the last one reserved.
    virtual void release(const SerialRange& range, std::uint64_t reservedEnd,
                         std::uint64_t firstUnused) = 0;
};

}  // namespace gf::ops
