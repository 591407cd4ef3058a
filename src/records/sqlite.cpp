/*
 * Wraps the SQLite C API for the record file, throwing Failure with the path on any error.
 * Database opens only a regular file (or a missing one when creating) and sets extended codes and
 * the busy wait. Statement is prepared once, then bound, stepped and read by column; rebinding
 * after a row resets it first. WriteTransaction begins an immediate write transaction and rolls it
 * back in its destructor unless commit succeeded.
 */
#include "records/sqlite.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "records/failure.h"

namespace gf::records::sqlite {

namespace {

// SQLite would open a FIFO and block in its first read, and a character device would be
// read as garbage: only a regular file (or none yet, when creating) is let through.
void checkRegularFile(const std::string& path, bool create) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // A missing file passes only when creating; SQLite then creates it.
        if (errno == ENOENT && create) {
            return;
        }
        throw Failure(path + ": " + std::strerror(errno));
    }
    if (!S_ISREG(st.st_mode)) {
        throw Failure(path + ": not a regular file, refused as a record database");
    }
}

}  // namespace

Database::Database(const std::string& path, bool create, int busyMs) : path_(path) {
    checkRegularFile(path, create);
    // NOMUTEX turns off SQLite's own locking of the connection: each Database must be used by one
    // thread at a time.
    const int flags =
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
        // A failed open may still leave a handle carrying the message; it is closed either way.
        const std::string reason = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        throw Failure(path + ": cannot open the record database: " + reason);
    }
    sqlite3_extended_result_codes(db_, 1);
    // A writer blocked by another connection's lock retries for busyMs before failing.
    sqlite3_busy_timeout(db_, busyMs);
}

Database::~Database() {
    sqlite3_close(db_);
}

void Database::exec(std::string_view sql) {
    const std::string text(sql);
    if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        fail(text);
    }
}

void Database::fail(std::string_view what) const {
    throw Failure(path_ + ": " + std::string(what) + ": " + sqlite3_errmsg(db_));
}

Statement::Statement(Database& db, std::string_view sql) : db_(db) {
    // PERSISTENT tells SQLite the statement will be kept and reused many times.
    if (sqlite3_prepare_v3(db.handle(), sql.data(), static_cast<int>(sql.size()),
                           SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) != SQLITE_OK) {
        db.fail(sql);
    }
}

Statement::~Statement() {
    sqlite3_finalize(stmt_);
}

void Statement::reset() {
    sqlite3_reset(stmt_);
    running_ = false;
}

Statement& Statement::bind(int index, std::int64_t value) {
    // A statement that returned a row is reset before binding, which SQLite requires.
    if (running_) {
        reset();
    }
    if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) {
        db_.fail("bind");
    }
    return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
    if (running_) {
        reset();
    }
    // SQLITE_TRANSIENT makes SQLite copy the text, so the view need not outlive the call.
    if (sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT) != SQLITE_OK) {
        db_.fail("bind");
    }
    return *this;
}

Statement& Statement::bind(int index, std::optional<std::int64_t> value) {
    return value ? bind(index, *value) : bindNull(index);
}

Statement& Statement::bindNull(int index) {
    if (running_) {
        reset();
    }
    if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) {
        db_.fail("bind");
    }
    return *this;
}

bool Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) {
        running_ = true;
        return true;
    }
    // Reset before reporting: a failed statement keeps its transaction's locks otherwise.
    const std::string reason = sqlite3_errmsg(db_.handle());
    // Reset on SQLITE_DONE too, so the statement can run again without a call to reset.
    sqlite3_reset(stmt_);
    running_ = false;
    if (rc != SQLITE_DONE) {
        throw Failure(db_.path() + ": " + reason);
    }
    return false;
}

// Steps to the end, discarding rows; for statements run for their effect.
void Statement::run() {
    while (step()) {
    }
}

std::int64_t Statement::integer(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

std::optional<std::int64_t> Statement::optionalInteger(int column) const {
    if (isNull(column)) {
        return std::nullopt;
    }
    return integer(column);
}

std::string Statement::text(int column) const {
    // A NULL column reads as an empty string; the bytes are taken by length, so embedded NULs are
    // kept.
    const auto* p = sqlite3_column_text(stmt_, column);
    return p ? std::string(reinterpret_cast<const char*>(p),
                           static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
             : std::string();
}

bool Statement::isNull(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

WriteTransaction::WriteTransaction(Database& db) : db_(db) {
    // IMMEDIATE takes the write lock at once, so a busy file waits or fails here rather than at
    // the first write.
    db_.exec("BEGIN IMMEDIATE");
}

WriteTransaction::~WriteTransaction() {
    if (open_) {
        // A destructor cannot throw, so the rollback's result is not checked.
        sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

void WriteTransaction::commit() {
    db_.exec("COMMIT");
    // Cleared only after COMMIT succeeded; after a failed commit the destructor still rolls back.
    open_ = false;
}

}  // namespace gf::records::sqlite
