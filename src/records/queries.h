// What the command line asks of a record file: the records themselves, filtered, and the
// yield per channel with the reasons for NG units. Plain data; printing is the caller's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/recordfile.h"

namespace gf::records {

struct RecordFilter {
    // Records stamped at or after this station time: "yyyy-MM-dd HH:mm:ss" or any leading
    // part of it ("2024-05-01" is that day's midnight). Empty: all.
    std::string since;
    std::optional<std::uint32_t> serial;  // the number's low word
    std::optional<int> channel;           // 1..10
    std::optional<bool> ok;               // true: OK units only, false: NG units only
    bool newestFirst = true;
    std::size_t limit = 0;  // 0: no limit (records only; a yield counts everything)
};

struct NgReason {
    int status = 0;
    std::int64_t units = 0;
    std::string message;  // the newest message given with this status
};

struct YieldLine {
    int channel = 0;  // 0 for the line over all channels
    std::int64_t units = 0;
    std::int64_t ok = 0;
    std::int64_t ng = 0;
    double yieldPercent = 0;        // OK units of all units, 0 when there were none
    std::vector<NgReason> reasons;  // most frequent first
};

struct YieldReport {
    YieldLine total;
    std::vector<YieldLine> channels;  // channels with at least one unit, in channel order
};

// Both open an existing record file (never create one) and return nothing with `error`
// naming the file when it cannot be read.
std::optional<std::vector<StoredRecord>> findRecords(const std::string& path,
                                                     const RecordFilter& filter,
                                                     std::string& error);
std::optional<YieldReport> yieldReport(const std::string& path, const RecordFilter& filter,
                                       std::string& error);

// The same on a file already open; these throw Failure.
std::vector<StoredRecord> findRecords(RecordFile& file, const RecordFilter& filter);
YieldReport yieldReport(RecordFile& file, const RecordFilter& filter);

}  // namespace gf::records
