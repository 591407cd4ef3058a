// A thin owner of SQLite handles: one connection, prepared statements with bound values,
// and transactions that roll back unless committed. Every failure throws a Failure naming
// the file and SQLite's own message.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace gf::records::sqlite {

class Database {
  public:
    // Opens (and with `create`, creates) a database file. Only a regular file is opened: a
    // FIFO or a device is refused at once instead of blocking the caller. Writers wait up to
    // `busyMs` for another connection's write lock before giving up.
    Database(const std::string& path, bool create, int busyMs);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    void exec(std::string_view sql);
    std::int64_t lastInsertId() const { return sqlite3_last_insert_rowid(db_); }
    const std::string& path() const { return path_; }
    sqlite3* handle() const { return db_; }

    // "<file>: <what>: <SQLite's message>".
    [[noreturn]] void fail(std::string_view what) const;

  private:
    std::string path_;
    sqlite3* db_ = nullptr;
};

class Statement {
  public:
    Statement(Database& db, std::string_view sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Binds by position, counted from 1. Binding after a run starts a new run.
    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, std::optional<std::int64_t> value);
    Statement& bindNull(int index);

    // Runs to the next row: true while there is one. The statement is reset for reuse when
    // it runs out.
    bool step();
    // Runs a statement that returns no rows.
    void run();
    void reset();

    std::int64_t integer(int column) const;
    std::optional<std::int64_t> optionalInteger(int column) const;
    std::string text(int column) const;
    bool isNull(int column) const;

  private:
    Database& db_;
    sqlite3_stmt* stmt_ = nullptr;
    bool running_ = false;  // stepped to a row and not reset since
};

// BEGIN IMMEDIATE: takes the write lock at once (waiting through the busy timeout) so that
// what the transaction reads cannot change before it writes. Rolls back unless committed.
class WriteTransaction {
  public:
    explicit WriteTransaction(Database& db);
    ~WriteTransaction();
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;
    void commit();

  private:
    Database& db_;
    bool open_ = true;
};

}  // namespace gf::records::sqlite
