// Stations sharing a real PostgreSQL 15 server: serial numbers that never overlap between
// stations or processes, records that arrive exactly once, and a server stopped in the
// middle of a run that loses nothing.
#include <gtest/gtest.h>

#include <random>

#include "postgres_server.h"
#include "records/localstore.h"
#include "records/server.h"
#include "records/sharedstore.h"
#include "reserving_processes.h"
#include "sample_records.h"
#include "scratch_folder.h"

namespace {

using namespace gf;
using namespace gf::records;
using namespace std::chrono_literals;

// The one server for the whole binary, built before the first test and deleted after the last.
// Fixtures read it through this pointer, which is null outside that span.
test::PostgresServer* server = nullptr;

class ServerEnvironment : public testing::Environment {
  public:
    // Building the server runs initdb and starts it. It throws nothing: trouble is kept in
    // missing() or failure(), which each test's SetUp turns into a skip or a failure.
    void SetUp() override { server = new test::PostgresServer; }
    void TearDown() override {
        // Deleting stops the server and removes its temporary folder. The pointer is cleared so
        // nothing uses the freed object.
        delete server;
        server = nullptr;
    }
};
// Registering during static initialization is what makes gtest call SetUp and TearDown. gtest owns
// the environment; the constant only exists so the call runs.
[[maybe_unused]] testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new ServerEnvironment);

// Generous: a test that waits this long has failed; one that passes waits only as long as
// the forwarding takes.
constexpr auto kPatience = 30s;

class OnServer : public testing::Test {
  protected:
    // Each test gets a fresh database, t1, t2 and so on, so tables one test leaves never reach
    // another. A missing install skips the test; a server that did not start fails it.
    void SetUp() override {
        if (!server->missing().empty()) {
            GTEST_SKIP() << server->missing();
        }
        ASSERT_TRUE(server->failure().empty()) << server->failure();
        db_ = server->createDatabase();
    }

    // A station's own SQLite file lives in the scratch folder, and its server side is this test's
    // database. The short retry delays, 20 ms first and 200 ms at most, keep reconnecting after a
    // server restart quick. A failed open is recorded as a failure, but null is still returned.
    std::unique_ptr<SharedStore> station(const std::string& name, const std::string& file,
                                         SharedOptions options = {}) {
        options.station = name;
        options.retryFirst = 20ms;
        options.retryMax = 200ms;
        std::string error;
        auto store = SharedStore::open((dir_ / file).string(), server->uri(db_), options, error);
        EXPECT_TRUE(store) << error;
        return store;
    }

    // This is the first column of the first row. at() throws if the statement returned no rows.
    std::string one(const std::string& sql) { return server->query(db_, sql).at(0).at(0); }

    test::ScratchFolder dir_;
    std::string db_;
};

TEST_F(OnServer, TwoStationsNeverGetTheSameNumber) {
    const ops::SerialRange range{.key = "MSP430F5529@0x1800/4", .increment = 1};
    test::Reserved used;
    {
        // Both stations draw on the same key with a small block, so requests of 1 to 10 often
        // outrun what a station holds.
        std::unique_ptr<SharedStore> stations[] = {station("A", "a.sqlite", {.block = 7}),
                                                   station("B", "b.sqlite", {.block = 7})};
        // The fixed seed makes a failing sequence of reservations repeat on every run.
        std::mt19937 random(7);
        for (int i = 0; i < 300; ++i) {
            auto& store = *stations[random() % 2];
            const std::uint32_t count = 1 + random() % 10;
            std::string error;
            const auto first = store.reserve(range, 0, count, false, error);
            ASSERT_TRUE(first) << error;
            // Now and then a run uses only some of its numbers and gives the rest back.
            const std::uint32_t usedCount = random() % 4 == 0 ? random() % count : count;
            if (usedCount < count) {
                store.release(range, std::uint64_t{*first} + count, *first + usedCount);
            }
            // These are half-open intervals of the numbers really used. Released numbers may be
            // handed out again, so they must not count as taken.
            used.emplace_back(*first, *first + usedCount);
        }
    }

    // Several processes at once, each a station of its own, on the same range.
    const auto more = test::reserveInProcesses(3, 40, range, [&](int p) {
        // Each process is a station with its own file, so the server is the only thing the
        // processes share: 3 processes, 40 reservations each.
        return station("P" + std::to_string(p), "p" + std::to_string(p) + ".sqlite", {.block = 5});
    });
    used.insert(used.end(), more.begin(), more.end());
    // The in-process and multi-process reservations are checked together, so an overlap across the
    // two phases is caught too.
    test::expectDisjoint(used);
    std::uint32_t highest = 0;
    for (const auto& [first, end] : used) {
        highest = std::max(highest, end);
    }
    // The server's next number must be at or past the end of every number in use. Otherwise a
    // later station could be handed one again.
    EXPECT_GE(std::stoull(one("SELECT next FROM serial_ranges")), highest);
}

TEST_F(OnServer, RecordsArriveExactlyOnce) {
    std::vector<ops::UnitRecord> written;
    for (int i = 0; i < 450; ++i) {  // more than one batch
        auto r = test::unitRecord(i % 10 + 1, i % 7 != 0, i % 7 == 0 ? 0x31 : 0,
                                  static_cast<std::uint32_t>(i));
        // The source cycles through all four values, so origin_ids 1 to 4 show one of each in the
        // check below.
        r.source = static_cast<ops::RecordSource>(i % 4);
        written.push_back(r);
    }
    // Record 2 has no serial, so the row check sees NULL columns come back as "<null>".
    written[1].serial.reset();
    written[1].serialHigh.reset();
    // The server gets the 0xFF byte and the NUL each as U+FFFD, which is EF BF BD in UTF-8, as the
    // expected row for origin_id 3 shows.
    written[2].box = std::string("box\xFF\0text", 9);  // what a PostgreSQL text refuses
    {
        // The scope closes the store once everything is forwarded, so the counts below see a
        // finished state.
        auto a = station("A", "a.sqlite");
        for (const auto& r : written) {
            ASSERT_EQ(a->add(r), "");
        }
        ASSERT_TRUE(a->waitForwarded(kPatience)) << a->forwarding().lastError;
        EXPECT_EQ(a->forwarding().pending, 0);
    }
    // A count equal to the distinct count means no record arrived twice.
    EXPECT_EQ(one("SELECT count(*) || ' ' || count(DISTINCT origin_id) FROM units"), "450 450");

    // origin_id i+1 is written[i], because the station numbers its records from 1 in the order
    // they were added.
    const auto rows = server->query(
        db_,
        "SELECT origin_station, origin_id, time, station, job, job_checksum, chip, image_crc32, "
        "channel, port, box, serial, serial_high, ok, status, message, lot, operator, source "
        "FROM units WHERE origin_id IN (1, 2, 3, 4) ORDER BY origin_id");
    ASSERT_EQ(rows.size(), 4u);
    const char* sources[] = {"box-cycle", "auto", "program", "verify"};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& r = written[i];
        // PostgreSQL's text form of a boolean is "t" or "f".
        const std::vector<std::string> expected = {
            "A",
            std::to_string(i + 1),
            r.time,
            r.station,
            r.job,
            std::to_string(r.jobChecksum),
            r.chip,
            std::to_string(r.imageCrc32),
            std::to_string(r.channel),
            r.port,
            i == 2 ? "box\xEF\xBF\xBD\xEF\xBF\xBDtext" : r.box,
            r.serial ? std::to_string(*r.serial) : "<null>",
            r.serialHigh ? std::to_string(*r.serialHigh) : "<null>",
            r.ok ? "t" : "f",
            std::to_string(r.status),
            r.message,
            r.lot,
            r.operatorName,
            sources[i % 4],
        };
        EXPECT_EQ(rows[i], expected) << "record " << i + 1;
    }

    // Sent again as if every answer had been lost: the server keeps one of each.
    {
        // Clearing forwarded in the station's own file makes all 450 records look unsent. The
        // braces close the file before the station reopens it.
        RecordFile file((dir_ / "a.sqlite").string(), {});
        file.database().exec("UPDATE units SET forwarded = 0");
    }
    {
        // This resends everything. The count staying at 450 is what shows the server drops rows it
        // already has.
        auto again = station("A", "a.sqlite");
        ASSERT_TRUE(again->waitForwarded(kPatience)) << again->forwarding().lastError;
    }
    EXPECT_EQ(one("SELECT count(*) FROM units"), "450");

    // Another station's file numbers its records from 1 too: they are other records.
    {
        // B's records 1 to 3 share origin_ids with A's but not origin_station, so they add 3 rows,
        // making 453.
        auto b = station("B", "b.sqlite");
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(b->add(written[static_cast<std::size_t>(i)]), "");
        }
        ASSERT_TRUE(b->waitForwarded(kPatience)) << b->forwarding().lastError;
    }
    EXPECT_EQ(one("SELECT count(*) FROM units"), "453");
}

TEST_F(OnServer, AServerStoppedMidRunLosesNothing) {
    const ops::SerialRange range{.key = "K", .increment = 1};
    // The 2 s serverTimeout bounds each attempt made while the server is down.
    auto store = station("A", "a.sqlite", {.block = 10, .serverTimeout = 2s});
    std::string error;
    for (int i = 0; i < 30; ++i) {
        ASSERT_EQ(store->add(test::unitRecord(i % 10 + 1, true)), "");
    }
    // The first reservation of 3 takes a block of 10, numbers 0 to 9, from the server.
    ASSERT_EQ(store->reserve(range, 0, 3, false, error), 0u) << error;  // holds 3..9
    // The first 30 records are forwarded before the stop, so pending below counts only the 70
    // added after it.
    ASSERT_TRUE(store->waitForwarded(kPatience)) << store->forwarding().lastError;

    ASSERT_TRUE(server->stop()) << server->log();
    for (int i = 0; i < 70; ++i) {
        ASSERT_EQ(store->add(test::unitRecord(i % 10 + 1, i % 3 != 0)), "");
    }
    // This is served from the held block, numbers 3 to 5, without the server.
    EXPECT_EQ(store->reserve(range, 0, 3, false, error), 3u) << error;  // from the block held
    // Only 6 to 9 are still held, so 20 numbers need the server. The error must name it.
    EXPECT_FALSE(store->reserve(range, 0, 20, false, error));           // more than it holds
    EXPECT_NE(error.find(store->server()), std::string::npos) << error;
    // This short wait is expected to time out while the server is down.
    EXPECT_FALSE(store->waitForwarded(300ms));
    const auto away = store->forwarding();
    EXPECT_EQ(away.pending, 70);
    EXPECT_NE(away.lastError.find(store->server()), std::string::npos) << away.lastError;

    // start() reuses the same folder, socket and port, so the store reconnects at the same
    // address.
    ASSERT_TRUE(server->start()) << server->log();
    ASSERT_TRUE(store->waitForwarded(kPatience)) << store->forwarding().lastError;
    EXPECT_EQ(store->forwarding().lastError, "");
    // 30 records before the stop and 70 after make 100, each once.
    EXPECT_EQ(one("SELECT count(*) || ' ' || count(DISTINCT origin_id) FROM units"), "100 100");
    // The 20 come from the server at 10, just past the block of 10 taken before the stop.
    EXPECT_EQ(store->reserve(range, 0, 20, false, error), 10u) << error;
}

TEST_F(OnServer, ReservationRulesHoldOnTheServer) {
    const ops::SerialRange k{.key = "K", .increment = 1};
    std::string error;
    {
        // A station that numbered alone before it joined the server.
        auto alone = LocalStore::open((dir_ / "a.sqlite").string(), error);
        // The file alone used numbers 0 to 499, so its pointer for K is 500.
        ASSERT_EQ(alone->reserve(k, 0, 500, false, error), 0u);
    }
    auto a = station("A", "a.sqlite", {.block = 100});
    auto b = station("B", "b.sqlite", {.block = 100});
    // A's file pointer of 500 lifts the server's range. A takes 500 to 599, and B's block then
    // starts at 600.
    EXPECT_EQ(a->reserve(k, 0, 1, false, error), 500u) << error;  // A holds 501..599
    EXPECT_EQ(b->reserve(k, 0, 1, false, error), 600u) << error;  // B holds 601..699
    EXPECT_EQ(a->reserve(k, 0, 5, false, error), 501u) << error;
    // Numbers 501 and 502 were used, so the pointer goes back to 503.
    a->release(k, 506, 503);  // two used, three back
    EXPECT_EQ(a->reserve(k, 0, 1, false, error), 503u) << error;
    // A restart hands out exactly from, even far below everything else.
    EXPECT_EQ(a->reserve(k, 10, 2, true, error), 10u) << error;   // a new start on purpose
    // The next reservation follows B's block at 700. A takes 700 to 799, so the server's next
    // becomes 800.
    EXPECT_EQ(a->reserve(k, 0, 1, false, error), 700u) << error;  // then on after everything
    EXPECT_EQ(one("SELECT next FROM serial_ranges WHERE key = 'K'"), "800");

    // 16 numbers fit from 0xFFFFFFF0 to 0xFFFFFFFF; 17 do not. The refusal must leave no row for W
    // on the server.
    EXPECT_FALSE(a->reserve({.key = "W", .increment = 1}, 0xFFFFFFF0, 17, false, error));
    EXPECT_NE(error.find("would pass 0xFFFFFFFF"), std::string::npos) << error;
    EXPECT_TRUE(server->query(db_, "SELECT next FROM serial_ranges WHERE key = 'W'").empty());
    // Near the top the block shrinks to what is left.
    EXPECT_EQ(a->reserve({.key = "W", .increment = 1}, 0xFFFFFFF0, 16, false, error), 0xFFFFFFF0u)
        << error;
}

TEST_F(OnServer, TheSchemaIsVersionedAndANewerOneIsLeftAlone) {
    auto a = station("A", "a.sqlite");
    ASSERT_EQ(a->add(test::unitRecord(1, true)), "");
    ASSERT_TRUE(a->waitForwarded(kPatience)) << a->forwarding().lastError;
    // After one forward the server holds the schema version this build writes.
    EXPECT_EQ(one("SELECT version FROM schema_version"), std::to_string(server::kSchemaVersion));

    // Pretending a newer build set up the server: B must refuse to forward and write nothing.
    server->query(db_, "UPDATE schema_version SET version = 99");
    auto b = station("B", "b.sqlite");
    ASSERT_EQ(b->add(test::unitRecord(2, true)), "");
    EXPECT_FALSE(b->waitForwarded(500ms));
    EXPECT_NE(b->forwarding().lastError.find("newer gangflash (record schema 99"),
              std::string::npos)
        << b->forwarding().lastError;
    EXPECT_EQ(one("SELECT count(*) FROM units"), "1");
}

}  // namespace
