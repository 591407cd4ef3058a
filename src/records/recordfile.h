// The station's own record file: every unit result and the serial-number pointers in one
// SQLite database (WAL), created and migrated on open. The stores and queries of this layer
// work through it; its calls throw Failure, naming the file.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ops/records.h"
#include "records/sqlite.h"

namespace gf::records {

struct StoredRecord {
    std::int64_t id = 0;
    std::string storedUtc;  // when it was stored, "yyyy-mm-ddThh:mm:ss.mmmZ"
    bool forwarded = false;
    ops::UnitRecord record;
};

enum class Durability {
    Normal,  // a commit survives a crash of the process; a power cut may take the last ones
    Full,    // a commit survives a power cut too: every commit waits for the disk
};

struct FileOptions {
    bool create = true;  // create a missing file; otherwise a missing file is an error
    int busyMs = 5000;   // how long a writer waits for another connection's write lock
    // FULL by measurement: 0.2 ms a record at the median, under 0.5 ms at the 99th percentile
    // on the development machine (docs/performance.md), for records that outlive a power cut.
    Durability durability = Durability::Full;
};

const char* sourceName(ops::RecordSource source);
std::optional<ops::RecordSource> sourceFromName(std::string_view name);

class RecordFile {
  public:
    static constexpr int kSchemaVersion = 1;

    RecordFile(const std::string& path, const FileOptions& options);
    ~RecordFile();
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    // Stores and commits one record; returns its id.
    std::int64_t insert(const ops::UnitRecord& record);

    // The oldest records not yet on the server, at most `limit`.
    std::vector<StoredRecord> unforwarded(std::size_t limit);
    void markForwarded(std::span<const std::int64_t> ids);
    std::int64_t unforwardedCount();

    // A random text made when the file was created: with the station name and a record's
    // id it tells the record apart from every other station's and every other file's.
    const std::string& fileId() const { return fileId_; }

    // The range's pointer (the next number no one was given), if any number was.
    std::optional<std::uint64_t> pointer(const std::string& key);
    // Applies the reservation rules in one write transaction.
    std::optional<std::uint32_t> reserve(const ops::SerialRange& range, std::uint32_t from,
                                         std::uint32_t count, bool restart, std::string& error);
    void release(const ops::SerialRange& range, std::uint64_t reservedEnd,
                 std::uint64_t firstUnused);
    // Moves the pointer up to `to` (never down): numbers a server handed this station are
    // not handed out again should the station later work alone.
    void raisePointer(const ops::SerialRange& range, std::uint64_t to);

    sqlite::Database& database() { return db_; }
    const std::string& path() const { return db_.path(); }

  private:
    // The schema version, once the file is known to be a record file (or an empty one):
    // nothing is changed in a file that is not.
    std::int64_t checkKind();
    void migrate();
    void setPointer(const ops::SerialRange& range, std::uint64_t next);

    sqlite::Database db_;
    std::string fileId_;
    std::unique_ptr<sqlite::Statement> insert_;
};

// Reads the row a query selected with the columns of `kRecordColumns`, in that order.
StoredRecord readRecord(const sqlite::Statement& row);
extern const char* const kRecordColumns;

}  // namespace gf::records
