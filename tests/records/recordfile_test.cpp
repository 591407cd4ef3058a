// The station's record file against SQLite itself: what lands on disk is read back through
// SQLite's own API, and the other writers are real processes on the same file.
#include "records/recordfile.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <regex>
#include <set>
#include <thread>

#include "records/localstore.h"
#include "records/queries.h"
#include "reserving_processes.h"
#include "sample_records.h"
#include "scratch_folder.h"

namespace {

using namespace gf;
using namespace gf::records;

// One value from a file, asked straight of SQLite.
std::string ask(const std::filesystem::path& file, const std::string& sql) {
    // The file is opened read-only, so asking never creates or changes it. A failed open, a bad
    // statement or no row gives "<error>".
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    std::string value = "<error>";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW) {
        const auto* text = sqlite3_column_text(s, 0);
        value = text ? reinterpret_cast<const char*>(text) : "<null>";
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    return value;
}

// sqlite3_open creates the file when it is absent. An ASSERT failure here returns only from run,
// not from the calling test.
void run(const std::filesystem::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
}

// A failed open is recorded as a failure, but null is still returned, so callers check before use.
std::unique_ptr<LocalStore> openStore(const std::filesystem::path& file,
                                      const FileOptions& options = {}) {
    std::string error;
    auto store = LocalStore::open(file, error, options);
    EXPECT_TRUE(store) << error;
    return store;
}

TEST(RecordFile, CreatedInWalModeWithAVersionAndReopened) {
    test::ScratchFolder dir;
    const auto file = dir / "records.sqlite";
    std::string fileId;
    {
        auto store = openStore(file);
        ASSERT_EQ(store->add(test::unitRecord(1, true)), "");
        fileId = store->file().fileId();
    }
    // These are read after the store is closed. WAL mode is stored in the file itself, so it shows
    // in a new connection.
    EXPECT_EQ(ask(file, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(ask(file, "PRAGMA user_version"), std::to_string(RecordFile::kSchemaVersion));
    EXPECT_EQ(ask(file,
                  "SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_schema "
                  "WHERE type = 'table' AND name NOT LIKE 'sqlite%' ORDER BY name)"),
              "meta serial_ranges units");
    EXPECT_EQ(fileId.size(), 32u);

    auto again = openStore(file);
    // The same id after reopening shows it is stored in the file, not made for each open.
    EXPECT_EQ(again->file().fileId(), fileId);
    EXPECT_EQ(ask(file, "SELECT count(*) FROM units"), "1");
}

TEST(RecordFile, MigratesFilesAtVersionZero) {
    test::ScratchFolder dir;
    // A file of no bytes, and an SQLite file with nothing in it yet.
    const auto empty = dir.write("empty.sqlite", "");
    const auto blank = dir / "blank.sqlite";
    // blank is a real SQLite file at user_version 0 with no tables, unlike empty, which has no
    // bytes at all.
    run(blank, "PRAGMA user_version = 0; VACUUM;");
    for (const auto& file : {empty, blank}) {
        auto store = openStore(file);
        ASSERT_TRUE(store);
        EXPECT_EQ(store->add(test::unitRecord(2, false, 0x31)), "") << file;
        // Both kinds end at version 1 once the store has created its tables.
        EXPECT_EQ(ask(file, "PRAGMA user_version"), "1") << file;
    }
}

TEST(RecordFile, FilesItCannotUseAreRefusedWithTheirName) {
    test::ScratchFolder dir;
    const auto fifo = dir / "fifo.sqlite";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto text = dir.write("notes.sqlite", "this is not a database, it is a note\n");
    const auto other = dir / "other.sqlite";
    run(other, "CREATE TABLE parts (id INTEGER)");
    const auto newer = dir / "newer.sqlite";
    run(newer, "PRAGMA user_version = 9");
    struct Case {
        std::filesystem::path file;
        bool create;
        const char* reason;
    };
    // Every case is refused, and the message must hold the path and a reason. With a missing
    // parent folder only the path is required; the absent file is opened with create off.
    const Case cases[] = {
        {fifo, true, "not a regular file"},
        {"/dev/null", true, "not a regular file"},
        {dir.path(), true, "not a regular file"},
        {text, true, "not a database"},
        {other, true, "something else"},
        {newer, true, "newer gangflash (record schema 9"},
        {dir / "absent.sqlite", false, "No such file"},
        {dir / "no-folder" / "records.sqlite", true, "records.sqlite"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(LocalStore::open(c.file, error, {.create = c.create})) << c.file;
        EXPECT_NE(error.find(c.file.string()), std::string::npos) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    // Refused files are left untouched: other keeps its one table, and both keep the rollback
    // journal mode instead of being switched to WAL.
    EXPECT_EQ(ask(other, "SELECT count(*) FROM sqlite_schema"), "1");  // left as they were
    EXPECT_EQ(ask(other, "PRAGMA journal_mode"), "delete");
    EXPECT_EQ(ask(newer, "PRAGMA journal_mode"), "delete");
}

TEST(RecordFile, EveryFieldComesBackAsStored) {
    test::ScratchFolder dir;
    auto store = openStore(dir / "records.sqlite");
    std::vector<ops::UnitRecord> written;
    // Serial 0xFFFFFFFF and checksum 0x80000000 sit at the top of 32 bits. The checksum would turn
    // negative if read back as a signed 32-bit value.
    auto full = test::unitRecord(10, true, 0, 0xFFFFFFFF);
    full.serialHigh = 0;
    full.jobChecksum = 0x80000000;
    full.source = ops::RecordSource::BoxCycle;
    written.push_back(full);
    // Status -1 and empty text fields check that empty and negative values survive.
    auto bare = test::unitRecord(1, false, -1);
    bare.station = bare.job = bare.port = bare.box = bare.lot = bare.operatorName = "";
    bare.source = ops::RecordSource::Verify;
    written.push_back(bare);
    auto programmed = test::unitRecord(5, false, 0x7FFFFFFF, 0);
    programmed.source = ops::RecordSource::Program;
    // These 15 bytes hold 0xFF and a NUL. Locally they must come back unchanged, unlike on
    // PostgreSQL.
    programmed.message = std::string("odd\xFF bytes\0kept", 15);
    written.push_back(programmed);
    for (const auto& r : written) {
        ASSERT_EQ(store->add(r), "");
    }

    // Oldest first gives ids 1, 2 and 3 in the order added. New records are not yet marked
    // forwarded.
    const auto back = findRecords(store->file(), {.newestFirst = false});
    ASSERT_EQ(back.size(), written.size());
    // The stored time is UTC with milliseconds, for example 2026-03-01T08:00:00.000Z.
    const std::regex utc(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");
    for (std::size_t i = 0; i < back.size(); ++i) {
        EXPECT_EQ(test::fields(back[i].record), test::fields(written[i])) << i;
        EXPECT_EQ(back[i].id, static_cast<std::int64_t>(i + 1));
        EXPECT_FALSE(back[i].forwarded);
        EXPECT_TRUE(std::regex_match(back[i].storedUtc, utc)) << back[i].storedUtc;
    }
    // The source is stored as its name, not a number.
    EXPECT_EQ(ask(dir / "records.sqlite", "SELECT source FROM units WHERE id = 3"), "program");
}

// Twelve units over three channels and two days.
class Queries : public testing::Test {
  protected:
    // Serial 100 is used twice, by ids 1 and 11. Each NG message carries its status in decimal and
    // its time, so the report's newest message can be checked.
    void SetUp() override {
        store_ = openStore(dir_ / "records.sqlite");
        const struct {
            int channel;
            bool ok;
            int status;
            std::uint32_t serial;
            const char* time;
        } units[] = {
            {1, true, 0, 100, "2026-03-01 08:00:00"},
            {2, false, 0x31, 101, "2026-03-01 08:00:01"},
            {3, true, 0, 102, "2026-03-01 08:00:02"},
            {1, true, 0, 103, "2026-03-01 09:00:00"},
            {2, false, 0x31, 104, "2026-03-01 09:00:01"},
            {3, false, 0x45, 105, "2026-03-01 09:00:02"},
            {1, true, 0, 106, "2026-03-02 08:00:00"},
            {2, true, 0, 107, "2026-03-02 08:00:01"},
            {3, false, 0x31, 108, "2026-03-02 08:00:02"},
            {1, false, 0x45, 109, "2026-03-02 09:00:00"},
            {2, true, 0, 100, "2026-03-02 09:00:01"},
            {3, true, 0, 111, "2026-03-02 09:00:02"},
        };
        for (const auto& u : units) {
            auto r = test::unitRecord(u.channel, u.ok, u.status, u.serial, u.time);
            r.message = u.ok ? "OK" : "status " + std::to_string(u.status) + " at " + u.time;
            ASSERT_EQ(store_->add(r), "");
        }
    }

    test::ScratchFolder dir_;
    std::unique_ptr<LocalStore> store_;
};

TEST_F(Queries, FiltersAndOrder) {
    struct Case {
        const char* what;
        RecordFilter filter;
        std::vector<std::int64_t> ids;
    };
    // The default is newest first. Since is inclusive: "2026-03-02 09:00:01" keeps id 11, whose
    // time is exactly that second.
    const Case cases[] = {
        {"all, newest first", {}, {12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}},
        {"oldest first, three", {.newestFirst = false, .limit = 3}, {1, 2, 3}},
        {"since a day", {.since = "2026-03-02"}, {12, 11, 10, 9, 8, 7}},
        {"since a second", {.since = "2026-03-02 09:00:01"}, {12, 11}},
        {"one serial, twice used", {.serial = 100}, {11, 1}},
        {"one channel", {.channel = 3}, {12, 9, 6, 3}},
        {"NG only", {.ok = false}, {10, 9, 6, 5, 2}},
        {"OK on channel 2 since the second day",
         {.since = "2026-03-02", .channel = 2, .ok = true},
         {11, 8}},
        {"nothing matches", {.serial = 999}, {}},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto found = findRecords((dir_ / "records.sqlite").string(), c.filter, error);
        ASSERT_TRUE(found) << error;
        std::vector<std::int64_t> ids;
        for (const auto& r : *found) {
            ids.push_back(r.id);
        }
        EXPECT_EQ(ids, c.ids) << c.what;
    }
}

// 7 OK of 12 gives 58.333 %. Status 0x31 is on ids 2, 5 and 9; 0x45 is on ids 6 and 10.
TEST_F(Queries, YieldPerChannelAndInTotal) {
    std::string error;
    const auto report = yieldReport((dir_ / "records.sqlite").string(), {}, error);
    ASSERT_TRUE(report) << error;
    EXPECT_EQ(report->total.units, 12);
    EXPECT_EQ(report->total.ok, 7);
    EXPECT_EQ(report->total.ng, 5);
    EXPECT_NEAR(report->total.yieldPercent, 58.333, 0.001);
    ASSERT_EQ(report->total.reasons.size(), 2u);
    EXPECT_EQ(report->total.reasons[0].status, 0x31);  // three units, most frequent first
    EXPECT_EQ(report->total.reasons[0].units, 3);
    // 0x31 is 49. The message is taken from id 9, the newest 0x31 unit.
    EXPECT_EQ(report->total.reasons[0].message, "status 49 at 2026-03-02 08:00:02");  // newest
    EXPECT_EQ(report->total.reasons[1].status, 0x45);
    EXPECT_EQ(report->total.reasons[1].units, 2);

    ASSERT_EQ(report->channels.size(), 3u);
    const struct {
        int channel, units, ok;
        double percent;
        std::size_t reasons;
    } expected[] = {{1, 4, 3, 75.0, 1}, {2, 4, 2, 50.0, 1}, {3, 4, 2, 50.0, 2}};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& line = report->channels[i];
        EXPECT_EQ(line.channel, expected[i].channel);
        EXPECT_EQ(line.units, expected[i].units);
        EXPECT_EQ(line.ok, expected[i].ok);
        EXPECT_EQ(line.ng, expected[i].units - expected[i].ok);
        EXPECT_DOUBLE_EQ(line.yieldPercent, expected[i].percent);
        EXPECT_EQ(line.reasons.size(), expected[i].reasons);
    }

    // A filter narrows the yield as it narrows the records; no units is 0 %, not a division.
    const auto day2 = yieldReport(store_->file(), {.since = "2026-03-02", .channel = 1});
    EXPECT_EQ(day2.total.units, 2);
    EXPECT_DOUBLE_EQ(day2.total.yieldPercent, 50.0);
    // "2027" sorts after every stored time, so nothing matches.
    const auto none = yieldReport(store_->file(), {.since = "2027"});
    EXPECT_EQ(none.total.units, 0);
    EXPECT_EQ(none.total.yieldPercent, 0.0);
    EXPECT_TRUE(none.channels.empty());
}

TEST(RecordQueries, AMissingFileIsAnErrorNotANewFile) {
    test::ScratchFolder dir;
    const auto file = (dir / "records.sqlite").string();
    std::string error;
    EXPECT_FALSE(findRecords(file, {}, error));
    EXPECT_NE(error.find(file), std::string::npos) << error;
    EXPECT_FALSE(yieldReport(file, {}, error));
    // Neither query may create the file it was asked about.
    EXPECT_FALSE(std::filesystem::exists(file));
}

// One reservation or release and what it must give.
struct Step {
    const char* what;
    std::string key;
    std::uint32_t increment;
    std::uint32_t from;
    std::uint32_t count;
    bool restart;
    std::optional<std::uint32_t> first;  // nothing: refused
    // This is the file's next number after the step. It is 64-bit because it can reach 2^32, which
    // a 32-bit value cannot hold.
    std::uint64_t pointerAfter;
};

TEST(RecordFile, ReservationRules) {
    test::ScratchFolder dir;
    const auto file = dir / "records.sqlite";
    auto store = openStore(file);
    // Steps run in order on one file, each starting from the pointer the one before left. For
    // example, B with step 3 from 10 for 4 gives 10, 13, 16 and 19, then a pointer of 22.
    const Step steps[] = {
        {"a new range starts at from", "A", 1, 1000, 10, false, 1000, 1010},
        {"the next follows", "A", 1, 1000, 5, false, 1010, 1015},
        {"from above the pointer jumps", "A", 1, 2000, 1, false, 2000, 2001},
        {"from below the pointer is ignored", "A", 1, 0, 1, false, 2001, 2002},
        {"restart below: from, pointer stays", "A", 1, 500, 3, true, 500, 2002},
        {"after a restart, on from the pointer", "A", 1, 500, 1, false, 2002, 2003},
        {"restart above: the pointer follows", "A", 1, 3000, 2, true, 3000, 3002},
        {"a range of its own", "B", 3, 10, 4, false, 10, 22},
        {"steps of three", "B", 3, 0, 2, false, 22, 28},
        {"last number exactly 0xFFFFFFFF", "C", 16, 0xFFFFFF00, 16, false, 0xFFFFFF00, 0x100000000},
        {"one more passes it: refused", "C", 16, 0, 1, false, std::nullopt, 0x100000000},
        {"a restart that would pass it", "C", 16, 0xFFFFFFF0, 2, true, std::nullopt, 0x100000000},
        {"no numbers", "D", 1, 0, 0, false, std::nullopt, 0},
        {"no step", "D", 0, 0, 1, false, std::nullopt, 0},
    };
    for (const Step& s : steps) {
        std::string error;
        const auto first = store->reserve({.key = s.key, .increment = s.increment}, s.from, s.count,
                                          s.restart, error);
        EXPECT_EQ(first, s.first) << s.what;
        // Every refusal fills error, and every success leaves it empty.
        EXPECT_EQ(first.has_value(), error.empty()) << s.what << ": " << error;
        if (!first) {
            EXPECT_NE(error.find(s.key), std::string::npos) << error;
        }
        EXPECT_EQ(store->file().pointer(s.key).value_or(0), s.pointerAfter) << s.what;
    }
    // The pointers are the file's, not the process's.
    store.reset();
    EXPECT_EQ(ask(file, "SELECT next FROM serial_ranges WHERE key = 'A'"), "3002");
}

TEST(RecordFile, ReleaseOnlyWhenNothingFollowed) {
    test::ScratchFolder dir;
    auto store = openStore(dir / "records.sqlite");
    const ops::SerialRange range{.key = "R", .increment = 2};
    std::string error;
    // With step 2, ten numbers from 100 run 100 to 118, ending at 120.
    ASSERT_EQ(store->reserve(range, 100, 10, false, error), 100u);  // 100..118, end 120
    // The pointer is still at the block's end, 120, so giving back from 106 moves it there.
    store->release(range, 120, 106);                                // three were used
    EXPECT_EQ(store->file().pointer("R"), 106u);
    EXPECT_EQ(store->reserve(range, 0, 2, false, error), 106u);  // handed out again, end 110

    ASSERT_EQ(store->reserve(range, 0, 5, false, error), 110u);  // end 120
    ASSERT_EQ(store->reserve(range, 0, 1, false, error), 120u);  // another followed
    // The pointer is 122, not 120, so this release is ignored.
    store->release(range, 120, 112);
    EXPECT_EQ(store->file().pointer("R"), 122u);

    // A release never moves the pointer forward. Releasing an unknown key creates nothing.
    store->release(range, 122, 130);  // never forward
    store->release({.key = "unknown", .increment = 1}, 5, 0);
    EXPECT_EQ(store->file().pointer("R"), 122u);
    EXPECT_FALSE(store->file().pointer("unknown"));
}

// Reads everything a child wrote to a pipe until it closes.
std::string readAll(int fd) {
    std::string data;
    char buffer[4096];
    // An interrupted read is retried, and any other error ends the read. The loop returns at end
    // of file, once the child has closed its end.
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            break;
        }
        data.append(buffer, static_cast<std::size_t>(n));
    }
    return data;
}

TEST(RecordFile, TwoProcessesOnOneFileNeverShareANumber) {
    test::ScratchFolder dir;
    const auto file = dir / "records.sqlite";
    // The file is created before the race, so both processes only reserve.
    openStore(file);  // created before the race, so both only reserve
    const auto reserved =
        test::reserveInProcesses(2, 150, {.key = "shared", .increment = 1}, [&](int) {
            std::string error;
            return LocalStore::open(file, error);
        });
    // Counts cycle 1, 2 and 3, so 150 reservations give 300 numbers per process.
    const auto numbers = test::expectDisjoint(reserved);
    ASSERT_EQ(numbers.size(), 2u * 300u);              // 1 + 2 + 3 per three reservations
    // 600 distinct numbers whose largest is 599 must be exactly 0 to 599.
    EXPECT_EQ(*numbers.rbegin(), numbers.size() - 1);  // and none lost between them
}

TEST(RecordFile, NoRecordReportedAddedIsLostToSigkill) {
    test::ScratchFolder dir;
    const auto file = dir / "records.sqlite";
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        std::string error;
        auto store = LocalStore::open(file, error);
        // Each serial is written to the pipe only after add returned success. The loop ends only
        // on a failure or if the open failed, with exit 2.
        for (std::uint32_t n = 1; store; ++n) {
            if (!store->add(test::unitRecord(static_cast<int>(n % 10) + 1, true, 0, n)).empty() ||
                ::write(fds[1], &n, sizeof n) != sizeof n) {
                ::_exit(1);
            }
        }
        ::_exit(2);
    }
    ::close(fds[1]);
    std::uint32_t reported = 0;
    // Each read overwrites reported, so it ends at the latest value read, at least 300.
    while (reported < 300) {
        ASSERT_EQ(::read(fds[0], &reported, sizeof reported),
                  static_cast<ssize_t>(sizeof reported));
    }
    ::kill(child, SIGKILL);
    // What the child reported before it died is still in the pipe.
    const std::string rest = readAll(fds[0]);
    ::close(fds[0]);
    if (rest.size() >= sizeof reported) {
        // The last complete 4-byte value is the highest serial reported. Integer division drops a
        // partly written trailing value.
        std::memcpy(&reported, rest.data() + (rest.size() / sizeof reported - 1) * sizeof reported,
                    sizeof reported);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // The child must have died of the kill, not by exiting 1 or 2.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    auto store = openStore(file);
    const auto records = findRecords(store->file(), {.newestFirst = false});
    // There may be more records than reported: an add can finish before the kill lands and before
    // its report is written.
    ASSERT_GE(records.size(), reported);
    for (std::uint32_t i = 0; i < reported; ++i) {
        EXPECT_EQ(records[i].record.serial, i + 1);
    }
}

// Another connection holds the write lock for a while, as a second process or a query would.
TEST(RecordFile, ABusyFileIsWaitedForUpToTheBusyTime) {
    test::ScratchFolder dir;
    const auto file = dir / "records.sqlite";
    auto patient = openStore(file, {.busyMs = 10000});
    auto impatient = openStore(file, {.busyMs = 0});

    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &holder), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock and holds it until the COMMIT in the thread below.
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    // With a busy time of 0 both add and reserve fail at once. The error carries SQLite's message
    // and the file name.
    const std::string refused = impatient->add(test::unitRecord(1, true));
    EXPECT_NE(refused.find("database is locked"), std::string::npos) << refused;
    EXPECT_NE(refused.find(file.string()), std::string::npos) << refused;
    std::string error;
    EXPECT_FALSE(impatient->reserve({.key = "K", .increment = 1}, 0, 1, false, error));
    EXPECT_NE(error.find("database is locked"), std::string::npos) << error;

    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
    });
    // The patient store waits through the 200 ms hold and succeeds, well inside its 10 s.
    EXPECT_EQ(patient->add(test::unitRecord(2, true)), "");
    release.join();
    sqlite3_close(holder);
    // Only the patient store's record was written.
    EXPECT_EQ(ask(file, "SELECT count(*) FROM units"), "1");
}

TEST(RecordFile, DurabilityLevelIsTheOneAsked) {
    test::ScratchFolder dir;
    for (const auto& [durability, level] :
         {std::pair{Durability::Normal, 1}, std::pair{Durability::Full, 2}}) {
        // Each pass opens the same file anew with the level asked. SQLite reports NORMAL as 1 and
        // FULL as 2.
        RecordFile f((dir / "records.sqlite").string(), {.durability = durability});
        sqlite::Statement q(f.database(), "PRAGMA synchronous");
        ASSERT_TRUE(q.step());
        EXPECT_EQ(q.integer(0), level);
    }
}

}  // namespace
