// One connection to a PostgreSQL server through libpq, with every wait bounded: connecting
// and each statement give up after a time-out, and a wake-up descriptor cuts any wait
// short, so no caller hangs on a server that is down, slow or stopped mid-answer. Failures
// throw Failure naming the server (never its password); the connection is then unusable.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/libpq.h"

namespace gf::records::pg {

// True for a "postgresql://" or "postgres://" URI.
bool isServerUri(std::string_view text);

// The URI as people may see it: user, host, port and database, without the password.
// Empty, with `error`, when libpq cannot read it or cannot be loaded.
std::string describeServer(const std::string& uri, std::string& error);

class Result {
  public:
    // Only a loaded library makes results, so these calls of libpq() never throw.
    explicit Result(PGresult* r) : r_(r) {}
    ~Result() { libpq().PQclear(r_); }
    Result(Result&& other) noexcept : r_(other.r_) { other.r_ = nullptr; }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    Result& operator=(Result&&) = delete;

    int rows() const { return libpq().PQntuples(r_); }
    std::string text(int row, int column) const { return libpq().PQgetvalue(r_, row, column); }
    bool isNull(int row, int column) const { return libpq().PQgetisnull(r_, row, column) != 0; }

  private:
    PGresult* r_;
};

using Params = std::vector<std::optional<std::string>>;  // nothing: SQL NULL

class Connection {
  public:
    // Connects to `uri` within `timeout`. `wakeFd` (or -1): a descriptor that turns readable
    // when the owner wants every wait to end at once.
    Connection(const std::string& uri, std::chrono::milliseconds timeout, int wakeFd = -1);
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Runs one statement (text parameters $1, $2, ...) and waits for its result within the
    // time-out.
    Result exec(std::string_view sql, const Params& params = {});

    const std::string& server() const { return server_; }

  private:
    enum class Wait { Read, Write, ReadWrite };
    // Waits for the socket; with `ReadWrite`, true when it is writable and has no input.
    bool wait(Wait what, std::chrono::steady_clock::time_point deadline, const char* doing);
    [[noreturn]] void fail(const std::string& what);

    struct Finish {
        void operator()(PGconn* conn) const { libpq().PQfinish(conn); }
    };
    // Owned by a member, not by the destructor: a constructor that throws still closes it.
    std::unique_ptr<PGconn, Finish> conn_;
    std::string server_;
    std::chrono::milliseconds timeout_;
    int wakeFd_;
};

}  // namespace gf::records::pg
