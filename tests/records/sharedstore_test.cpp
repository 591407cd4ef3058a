// A station sharing a server that is not there, or that never answers: the station goes on
// recording, every record stays in its file, and reservations fail naming the server. No
// PostgreSQL is needed: the peers are a missing socket and one that is never answered.
#include "records/sharedstore.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>

#include "records/libpq.h"
#include "records/openstore.h"
#include "records/reservation.h"
#include "records/server.h"
#include "sample_records.h"
#include "scratch_folder.h"

namespace {

using namespace gf;
using namespace gf::records;
using namespace std::chrono_literals;

// A Unix socket where a PostgreSQL server would listen, that takes connections into its
// backlog and never says a word.
class SilentServer {
  public:
    SilentServer(const std::filesystem::path& dir, int port) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const auto path = (dir / (".s.PGSQL." + std::to_string(port))).string();
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(fd_, 16), 0);
    }
    ~SilentServer() { ::close(fd_); }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

  private:
    int fd_ = -1;
};

TEST(SharedStoreWithoutServer, TheStationGoesOnAndReservationsNameTheServer) {
    for (const bool listening : {false, true}) {
        SCOPED_TRACE(listening ? "a server that never answers" : "no server at all");
        test::ScratchFolder dir;
        std::optional<SilentServer> silent;
        if (listening) {
            silent.emplace(dir.path(), 5999);
        }
        const std::string uri =
            "postgresql://station:s3cret@/records?host=" + dir.path().string() + "&port=5999";
        std::string error;
        auto store = SharedStore::open(
            (dir / "records.sqlite").string(), uri,
            {.station = "A", .serverTimeout = 300ms, .retryFirst = 10ms, .retryMax = 50ms}, error);
        ASSERT_TRUE(store) << error;
        EXPECT_EQ(store->server(),
                  "postgresql://station@/records?host=" + dir.path().string() + "&port=5999");

        for (int i = 0; i < 20; ++i) {
            ASSERT_EQ(store->add(test::unitRecord(i % 10 + 1, true, 0, i)), "");
        }
        const auto first = store->reserve({.key = "K", .increment = 1}, 0, 1, false, error);
        EXPECT_FALSE(first);
        EXPECT_NE(error.find(store->server()), std::string::npos) << error;
        EXPECT_NE(error.find("serial numbers of K"), std::string::npos) << error;
        EXPECT_EQ(error.find("s3cret"), std::string::npos) << error;

        EXPECT_FALSE(store->waitForwarded(400ms));
        const auto state = store->forwarding();
        EXPECT_EQ(state.pending, 20);
        EXPECT_NE(state.lastError.find(store->server()), std::string::npos) << state.lastError;

        store.reset();  // ends even while the forwarder waits on the silent server
        const auto records = RecordFile((dir / "records.sqlite").string(), {}).unforwarded(100);
        EXPECT_EQ(records.size(), 20u);
    }
}

TEST(SharedStoreWithoutServer, AddressesAndNamesItRefuses) {
    test::ScratchFolder dir;
    const auto file = (dir / "records.sqlite").string();
    struct Case {
        const char* uri;
        const char* station;
        const char* reason;
    };
    const Case cases[] = {
        {"mysql://db/records", "A", "must begin with postgresql://"},
        {"postgresql://db/records?colour=blue", "A", "cannot be read"},
        {"postgresql://u:pw@db/records", "", "needs a name of its own"},
        // libpq quotes an address it cannot read; a password with an unencoded '@' would
        // otherwise show as part of the host.
        {"postgresql://u:pwSECRET@[::1/x", "A", "cannot be read"},
        {"postgresql://u:p@wSECRET@127.0.0.1:1/x", "A", "%40"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(SharedStore::open(file, c.uri, {.station = c.station}, error)) << c.uri;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(error.find(":pw@"), std::string::npos) << error;
        EXPECT_EQ(error.find("SECRET"), std::string::npos) << error;
    }
}

TEST(SharedStoreWithoutServer, TheSettingsChooseTheStore) {
    test::ScratchFolder dir;
    const auto file = (dir / "records.sqlite").string();
    std::string error;
    auto alone = openRecordStore({.file = file}, error);
    ASSERT_TRUE(alone) << error;
    ASSERT_EQ(alone->add(test::unitRecord(1, true)), "");
    EXPECT_TRUE(alone->waitForwarded(0ms));  // nothing to forward, ever
    alone.reset();

    // The same file joins a server later: what it kept alone is forwarded too.
    auto shared = openRecordStore(
        {.file = file, .server = "postgresql://u@/db?host=" + dir.path().string(), .station = "A"},
        error);
    ASSERT_TRUE(shared) << error;
    EXPECT_EQ(shared->forwarding().pending, 1);
    EXPECT_FALSE(openRecordStore({.file = file, .server = "postgresql://u@/db"}, error));
    EXPECT_NE(error.find("needs a name"), std::string::npos) << error;
}

TEST(SharedStoreWithoutClientLibrary, NamingAServerIsRefusedWithTheLibraryAndTheReason) {
    // A process loads the client library once and keeps the outcome: this case runs in a
    // process of its own, which no other case has made load the real one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto refusedAndGoesOn = [] {
        test::ScratchFolder dir;
        pg::setLibPqFileForTesting((dir / "libpq.so.5").string());
        const auto file = (dir / "records.sqlite").string();
        std::string error;
        const auto shared =
            openRecordStore({.file = file,
                             .server = "postgresql://u@/db?host=" + dir.path().string(),
                             .station = "A"},
                            error);
        std::cerr << error << "\n";
        auto alone = openRecordStore({.file = file}, error);
        return !shared && alone && alone->add(test::unitRecord(1, true)).empty();
    };
    EXPECT_EXIT(std::exit(refusedAndGoesOn() ? 0 : 1), testing::ExitedWithCode(0),
                "the PostgreSQL client library /.*/libpq\\.so\\.5 could not be loaded: "
                ".*No such file or directory; install libpq5");
}

TEST(Reservation, BlocksTakeWhatFitsBelowTheTopButNeverLessThanAsked) {
    const ops::SerialRange range{.key = "K", .increment = 4};
    struct Case {
        std::uint64_t pointer;
        std::uint32_t count, block;
        std::optional<std::uint32_t> taken;
    };
    const Case cases[] = {
        {0, 3, 100, 100},
        {0, 250, 100, 250},
        {0xFFFFFF00, 3, 100, 64},  // 0xFFFFFF00 + 63 * 4 = 0xFFFFFFFC, the last that fits
        {0xFFFFFF00, 64, 100, 64},
        {0xFFFFFF00, 65, 100, std::nullopt},
        {0x100000000, 1, 1, std::nullopt},  // the range is used up
    };
    for (const Case& c : cases) {
        std::string error;
        const auto g = grant(range, c.pointer, 0, c.count, false, c.block, error);
        EXPECT_EQ(g ? std::optional(g->taken) : std::nullopt, c.taken)
            << c.pointer << " " << c.count;
        if (g) {
            EXPECT_EQ(g->pointer, c.pointer + std::uint64_t{g->taken} * 4);
        } else {
            EXPECT_NE(error.find("would pass 0xFFFFFFFF"), std::string::npos) << error;
        }
    }
}

TEST(ServerText, InvalidUtf8AndNulBecomeReplacementCharacters) {
    const std::string r = "\xEF\xBF\xBD";
    const std::pair<std::string, std::string> cases[] = {
        {"plain ASCII", "plain ASCII"},
        {"\xE6\xA0\xA1\xE9\xAA\x8C \xF0\x9F\x94\xA7", "\xE6\xA0\xA1\xE9\xAA\x8C \xF0\x9F\x94\xA7"},
        {std::string("a\0b", 3), "a" + r + "b"},
        {"\xFF\xFE", r + r},
        {"\xC0\xAF", r + r},                  // an overlong '/'
        {"\xED\xA0\x80", r + r + r},          // a UTF-16 surrogate
        {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
        {"cut \xE6\xA0", "cut " + r + r},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(server::validUtf8(in), out);
    }
}

}  // namespace
