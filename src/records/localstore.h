// The record store of a station that works alone: the station's record file and nothing
// else. Records and serial-number pointers are committed before a call returns.
#pragma once

#include <memory>
#include <string>

#include "ops/records.h"
#include "records/recordfile.h"
#include "records/store.h"

namespace gf::records {

class LocalStore : public Store {
  public:
    // Opens the record file at `path`, creating it when allowed. Nothing, with `error`
    // naming the file and the reason, when it cannot be used.
    static std::unique_ptr<LocalStore> open(const std::string& path, std::string& error,
                                            const FileOptions& options = {});

    std::string add(const ops::UnitRecord& record) override;
    std::optional<std::uint32_t> reserve(const ops::SerialRange& range, std::uint32_t from,
                                         std::uint32_t count, bool restart,
                                         std::string& error) override;
    // A release that cannot be written leaves the numbers reserved: a gap, never a repeat.
    void release(const ops::SerialRange& range, std::uint64_t reservedEnd,
                 std::uint64_t firstUnused) override;

    ForwardingState forwarding() override { return {}; }
    bool waitForwarded(std::chrono::milliseconds) override { return true; }

    RecordFile& file() { return *file_; }

  private:
    explicit LocalStore(std::unique_ptr<RecordFile> file) : file_(std::move(file)) {}
    std::unique_ptr<RecordFile> file_;
};

}  // namespace gf::records
