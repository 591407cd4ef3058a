/*
 * Keeps a station's records and serial-number pointers in one SQLite file. Opening checks that the
 * file is empty or a record database no newer than this code, switches it to WAL and the chosen
 * sync level, migrates an older schema under the write lock, reads the file id and prepares the
 * one insert statement every later insert reuses. Records go in unforwarded, are read back by
 * column position and marked forwarded in batches; the serial pointers live in serial_ranges, and
 * reserve, release and raisePointer each read and write one inside a write transaction.
 */
#include "records/recordfile.h"

#include <array>
#include <random>

#include "records/failure.h"
#include "records/reservation.h"

namespace gf::records {

namespace {

// Each step takes the file from the version of its place in the list to the next. A later
// version appends a step; a step once shipped never changes.
constexpr std::array<const char*, RecordFile::kSchemaVersion> kMigrations = {
    // 0 -> 1
    R"sql(
CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL) WITHOUT ROWID;
-- AUTOINCREMENT: an id is never given twice, not even after the newest rows were deleted,
-- because the server takes (station, file, id) as the record's identity.
CREATE TABLE units (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    stored_utc TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    time TEXT NOT NULL,
    station TEXT NOT NULL,
    job TEXT NOT NULL,
    job_checksum INTEGER NOT NULL,
    chip TEXT NOT NULL,
    image_crc32 INTEGER NOT NULL,
    channel INTEGER NOT NULL,
    port TEXT NOT NULL,
    box TEXT NOT NULL,
    serial INTEGER,
    serial_high INTEGER,
    ok INTEGER NOT NULL,
    status INTEGER NOT NULL,
    message TEXT NOT NULL,
    lot TEXT NOT NULL,
    operator TEXT NOT NULL,
    source TEXT NOT NULL,
    forwarded INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX units_time ON units(time);
CREATE INDEX units_serial ON units(serial);
CREATE INDEX units_unforwarded ON units(id) WHERE forwarded = 0;
CREATE TABLE serial_ranges (
    key TEXT PRIMARY KEY,
    increment INTEGER NOT NULL,
    next INTEGER NOT NULL
) WITHOUT ROWID;
)sql",
};

// Both lookups search this table, so a source missing here is stored as "unknown" and read back as
// BoxCycle.
constexpr std::array<std::pair<ops::RecordSource, const char*>, 4> kSources = {{
    {ops::RecordSource::BoxCycle, "box-cycle"},
    {ops::RecordSource::Auto, "auto"},
    {ops::RecordSource::Program, "program"},
    {ops::RecordSource::Verify, "verify"},
}};

// Thirty-two hex digits: four draws from random_device, each printed as eight digits; written
// once, when the file is created.
std::string randomFileId() {
    std::random_device random;
    std::string id;
    for (int i = 0; i < 4; ++i) {
        char word[9];
        std::snprintf(word, sizeof word, "%08x", static_cast<unsigned>(random()));
        id += word;
    }
    return id;
}

// Serial words widen to int64 without loss, so the column keeps the full unsigned value.
std::optional<std::int64_t> optionalValue(const std::optional<std::uint32_t>& v) {
    if (!v) {
        return std::nullopt;
    }
    return std::int64_t{*v};
}

// Values written through optionalValue fit in 32 bits, so narrowing them back keeps them
// unchanged.
std::optional<std::uint32_t> optionalWord(const std::optional<std::int64_t>& v) {
    if (!v) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(*v);
}

}  // namespace

// readRecord reads by position in this order, so a change here needs the same change there.
const char* const kRecordColumns =
    "id, stored_utc, forwarded, time, station, job, job_checksum, chip, image_crc32, channel, "
    "port, box, serial, serial_high, ok, status, message, lot, operator, source";

const char* sourceName(ops::RecordSource source) {
    for (const auto& [s, name] : kSources) {
        if (s == source) {
            return name;
        }
    }
    return "unknown";
}

std::optional<ops::RecordSource> sourceFromName(std::string_view name) {
    for (const auto& [s, n] : kSources) {
        if (name == n) {
            return s;
        }
    }
    return std::nullopt;
}

StoredRecord readRecord(const sqlite::Statement& row) {
    StoredRecord r;
    r.id = row.integer(0);
    r.storedUtc = row.text(1);
    r.forwarded = row.integer(2) != 0;
    ops::UnitRecord& u = r.record;
    u.time = row.text(3);
    u.station = row.text(4);
    u.job = row.text(5);
    u.jobChecksum = static_cast<std::uint32_t>(row.integer(6));
    u.chip = row.text(7);
    u.imageCrc32 = static_cast<std::uint32_t>(row.integer(8));
    u.channel = static_cast<int>(row.integer(9));
    u.port = row.text(10);
    u.box = row.text(11);
    u.serial = optionalWord(row.optionalInteger(12));
    u.serialHigh = optionalWord(row.optionalInteger(13));
    u.ok = row.integer(14) != 0;
    u.status = static_cast<int>(row.integer(15));
    u.message = row.text(16);
    u.lot = row.text(17);
    u.operatorName = row.text(18);
    u.source = sourceFromName(row.text(19)).value_or(ops::RecordSource::BoxCycle);
    return r;
}

RecordFile::RecordFile(const std::string& path, const FileOptions& options)
    : db_(path, options.create, options.busyMs) {
    // Checked before any write, so a foreign or newer database is rejected before it is changed.
    const auto version = checkKind();
    // WAL: a commit is one append to the log, and readers (the forwarder, a query from the
    // command line) never block the station's writes.
    sqlite::Statement mode(db_, "PRAGMA journal_mode=WAL");
    if (!mode.step() || mode.text(0) != "wal") {
        throw Failure(path + ": the record database cannot be switched to WAL mode");
    }
    // Ends the statement so it holds no read on the file while migrate takes the write lock.
    mode.reset();
    // In WAL mode FULL syncs at every commit; NORMAL may lose the latest commits on power loss but
    // keeps the file consistent.
    db_.exec(options.durability == Durability::Full ? "PRAGMA synchronous=FULL"
                                                    : "PRAGMA synchronous=NORMAL");
    // Only an old file takes the write lock here: opening one for a query waits for no one.
    if (version < kSchemaVersion) {
        migrate();
    }
    // Every migrated file has one, written by migrate when it built the file from version 0.
    sqlite::Statement id(db_, "SELECT value FROM meta WHERE key = 'file_id'");
    if (!id.step()) {
        throw Failure(path + ": the record database has lost its file id");
    }
    fileId_ = id.text(0);
    id.reset();
    // Placeholders 1 to 17 follow this column list, in the order insert binds them.
    insert_ = std::make_unique<sqlite::Statement>(
        db_,
        "INSERT INTO units (time, station, job, job_checksum, chip, image_crc32, channel, port, "
        "box, serial, serial_high, ok, status, message, lot, operator, source) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
}

RecordFile::~RecordFile() = default;

// Returns user_version; throws when it is above kSchemaVersion, or when it is 0 yet the file
// already holds something, since a new record file has no schema at all.
std::int64_t RecordFile::checkKind() {
    sqlite::Statement versionQuery(db_, "PRAGMA user_version");
    versionQuery.step();
    const auto version = versionQuery.integer(0);
    versionQuery.reset();
    if (version > kSchemaVersion) {
        throw Failure(db_.path() + ": written by a newer gangflash (record schema " +
                      std::to_string(version) + ", this one knows up to " +
                      std::to_string(kSchemaVersion) + ")");
    }
    if (version == 0) {
        sqlite::Statement tables(db_, "SELECT count(*) FROM sqlite_schema");
        tables.step();
        const bool empty = tables.integer(0) == 0;
        tables.reset();
        if (!empty) {
            throw Failure(db_.path() + ": an SQLite database of something else, not records");
        }
    }
    return version;
}

void RecordFile::migrate() {
    sqlite::WriteTransaction tx(db_);
    // Again under the write lock: another process may have migrated the file meanwhile.
    const auto version = checkKind();
    // Runs each step from the file's version up; with the single step listed, a version-0 file
    // runs only kMigrations[0].
    for (auto v = version; v < kSchemaVersion; ++v) {
        db_.exec(kMigrations[static_cast<std::size_t>(v)]);
    }
    // Only a new file gets an id; a file already past version 0 keeps its own.
    if (version == 0) {
        sqlite::Statement(db_, "INSERT INTO meta (key, value) VALUES ('file_id', ?)")
            .bind(1, randomFileId())
            .run();
    }
    // Written inside the transaction, so the version and the schema are committed together.
    db_.exec("PRAGMA user_version = " + std::to_string(kSchemaVersion));
    tx.commit();
}

// All 17 placeholders are bound every time, so nothing from the previous record carries over;
// returns the new row's id, which AUTOINCREMENT never gives twice.
std::int64_t RecordFile::insert(const ops::UnitRecord& u) {
    auto& s = *insert_;
    s.bind(1, u.time)
        .bind(2, u.station)
        .bind(3, u.job)
        .bind(4, std::int64_t{u.jobChecksum})
        .bind(5, u.chip)
        .bind(6, std::int64_t{u.imageCrc32})
        .bind(7, std::int64_t{u.channel})
        .bind(8, u.port)
        .bind(9, u.box)
        .bind(10, optionalValue(u.serial))
        .bind(11, optionalValue(u.serialHigh))
        .bind(12, std::int64_t{u.ok ? 1 : 0})
        .bind(13, std::int64_t{u.status})
        .bind(14, u.message)
        .bind(15, u.lot)
        .bind(16, u.operatorName)
        .bind(17, std::string_view(sourceName(u.source)));
    s.run();
    return db_.lastInsertId();
}

// Oldest first, at most `limit` rows; passing their ids to markForwarded keeps the next call from
// returning them again.
std::vector<StoredRecord> RecordFile::unforwarded(std::size_t limit) {
    sqlite::Statement q(db_, std::string("SELECT ") + kRecordColumns +
                                 " FROM units WHERE forwarded = 0 ORDER BY id LIMIT ?");
    q.bind(1, static_cast<std::int64_t>(limit));
    std::vector<StoredRecord> rows;
    while (q.step()) {
        rows.push_back(readRecord(q));
    }
    return rows;
}

void RecordFile::markForwarded(std::span<const std::int64_t> ids) {
    // Committed once after the last id, so the whole batch is marked in one commit.
    sqlite::WriteTransaction tx(db_);
    sqlite::Statement mark(db_, "UPDATE units SET forwarded = 1 WHERE id = ?");
    for (const auto id : ids) {
        mark.bind(1, id).run();
    }
    tx.commit();
}

std::int64_t RecordFile::unforwardedCount() {
    sqlite::Statement q(db_, "SELECT count(*) FROM units WHERE forwarded = 0");
    q.step();
    const auto n = q.integer(0);
    q.reset();
    return n;
}

// Nothing when no pointer has ever been written for the key.
std::optional<std::uint64_t> RecordFile::pointer(const std::string& key) {
    sqlite::Statement q(db_, "SELECT next FROM serial_ranges WHERE key = ?");
    q.bind(1, key);
    if (!q.step()) {
        return std::nullopt;
    }
    const auto next = static_cast<std::uint64_t>(q.integer(0));
    q.reset();
    return next;
}

// Upsert: the first write creates the row, later ones replace both increment and next.
void RecordFile::setPointer(const ops::SerialRange& range, std::uint64_t next) {
    sqlite::Statement(db_,
                      "INSERT INTO serial_ranges (key, increment, next) VALUES (?, ?, ?) "
                      "ON CONFLICT (key) DO UPDATE SET increment = excluded.increment, "
                      "next = excluded.next")
        .bind(1, range.key)
        .bind(2, std::int64_t{range.increment})
        .bind(3, static_cast<std::int64_t>(next))
        .run();
}

std::optional<std::uint32_t> RecordFile::reserve(const ops::SerialRange& range, std::uint32_t from,
                                                 std::uint32_t count, bool restart,
                                                 std::string& error) {
    // The write lock first, then the read: two processes on one file never both read the
    // same pointer.
    sqlite::WriteTransaction tx(db_);
    // A range with no stored pointer starts at 0.
    const auto g = grant(range, pointer(range.key).value_or(0), from, count, restart, count, error);
    // Nothing is written and the transaction is left uncommitted; `error` holds what grant left in
    // it.
    if (!g) {
        return std::nullopt;
    }
    // The new pointer commits before the first granted number is returned.
    setPointer(range, g->pointer);
    tx.commit();
    return g->first;
}

void RecordFile::release(const ops::SerialRange& range, std::uint64_t reservedEnd,
                         std::uint64_t firstUnused) {
    sqlite::WriteTransaction tx(db_);
    const auto now = pointer(range.key);
    if (!now) {
        return;
    }
    // Commits only when released moves the pointer; otherwise nothing is written.
    const auto next = released(*now, reservedEnd, firstUnused);
    if (next != *now) {
        setPointer(range, next);
        tx.commit();
    }
}

void RecordFile::raisePointer(const ops::SerialRange& range, std::uint64_t to) {
    sqlite::WriteTransaction tx(db_);
    const auto now = pointer(range.key);
    // Only raises: pointer 100 with `to` 80 stays 100, with `to` 120 becomes 120; a missing
    // pointer is created at `to`.
    if (!now || *now < to) {
        setPointer(range, to);
        tx.commit();
    }
}

}  // namespace gf::records
