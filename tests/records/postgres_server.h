// A PostgreSQL 15 server of the tests' own: a new cluster in a temporary folder that listens
// on a Unix socket in that folder only (no TCP port), run as "nobody" when the tests run as
// root (the server refuses root). One per test binary: initdb costs seconds.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace gf::test {

class PostgresServer {
  public:
    static constexpr const char* kBin = "/usr/lib/postgresql/15/bin";

    PostgresServer() {
        if (!std::filesystem::exists(std::string(kBin) + "/initdb")) {
            missing_ = std::string("the PostgreSQL 15 server is not installed (no ") + kBin +
                       "/initdb); scripts/setup installs the postgresql package";
            return;
        }
        // Under /tmp, which every user may enter: the server's user must reach its folder.
        std::string pattern = "/tmp/gangflash-pg-XXXXXX";
        dir_ = ::mkdtemp(pattern.data());
        port_ = 20000 + ::getpid() % 20000;
        if (::geteuid() == 0) {
            const passwd* nobody = ::getpwnam("nobody");
            if (!nobody) {
                failure_ = "running as root and there is no user \"nobody\" to run the server";
                return;
            }
            uid_ = nobody->pw_uid;
            gid_ = nobody->pw_gid;
            if (::chown(dir_.c_str(), uid_, gid_) != 0) {
                failure_ = "cannot give " + dir_.string() + " to nobody";
                return;
            }
        }
        if (!run({"initdb", "-D", data(), "-A", "trust", "-U", "postgres", "-E", "UTF8",
                  "--no-locale", "--no-sync", "--no-instructions"})) {
            failure_ = "initdb failed:\n" + log();
            return;
        }
        if (!start()) {
            failure_ = "the server did not start:\n" + log();
        }
    }

    ~PostgresServer() {
        if (!dir_.empty()) {
            run({"pg_ctl", "-D", data(), "-m", "immediate", "-w", "stop"});
            std::error_code ec;
            std::filesystem::remove_all(dir_, ec);
        }
    }
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // Why the tests cannot run here at all (skip), and why the server did not come up (fail).
    const std::string& missing() const { return missing_; }
    const std::string& failure() const { return failure_; }

    // The server's durability is not what these tests are about: fsync off keeps them fast.
    bool start() {
        return run({"pg_ctl", "-D", data(), "-l", (dir_ / "server.log").string(), "-w", "-t", "30",
                    "-o",
                    "-k " + dir_.string() + " -p " + std::to_string(port_) +
                        " -c listen_addresses='' -c fsync=off -c full_page_writes=off"
                        " -c synchronous_commit=off",
                    "start"});
    }
    bool stop() { return run({"pg_ctl", "-D", data(), "-m", "fast", "-w", "stop"}); }

    std::string uri(const std::string& db) const {
        return "postgresql://postgres@/" + db + "?host=" + dir_.string() +
               "&port=" + std::to_string(port_);
    }

    // Rows of text values (NULL as "<null>"); a failed statement throws.
    std::vector<std::vector<std::string>> query(const std::string& db, const std::string& sql) {
        PGconn* conn = PQconnectdb(uri(db).c_str());
        PGresult* r = PQexec(conn, sql.c_str());
        const auto status = PQresultStatus(r);
        std::vector<std::vector<std::string>> rows;
        std::string error;
        if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) {
            for (int i = 0; i < PQntuples(r); ++i) {
                auto& row = rows.emplace_back();
                for (int j = 0; j < PQnfields(r); ++j) {
                    row.push_back(PQgetisnull(r, i, j) ? "<null>" : PQgetvalue(r, i, j));
                }
            }
        } else {
            error = PQerrorMessage(conn);
        }
        PQclear(r);
        PQfinish(conn);
        if (!error.empty()) {
            throw std::runtime_error(sql + ": " + error);
        }
        return rows;
    }

    // A database of its own for one test.
    std::string createDatabase() {
        const std::string name = "t" + std::to_string(++databases_);
        query("postgres", "CREATE DATABASE " + name);
        return name;
    }

    std::string log() const {
        std::ifstream in(dir_ / "run.log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

  private:
    std::string data() const { return (dir_ / "data").string(); }

    // Runs a server program as the server's user, its output appended to run.log.
    bool run(std::vector<std::string> args) {
        args[0] = std::string(kBin) + "/" + args[0];
        const std::string logFile = (dir_ / "run.log").string();
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        // Another thread of the test (a store's forwarder) may hold the allocator's lock:
        // the child only makes system calls until it runs the program.
        const pid_t child = ::fork();
        if (child == 0) {
            const int out = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            ::dup2(out, 1);
            ::dup2(out, 2);
            if (uid_ != 0 &&
                (::setgroups(0, nullptr) != 0 || ::setgid(gid_) != 0 || ::setuid(uid_) != 0)) {
                ::_exit(126);
            }
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        int status = 0;
        return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
               WEXITSTATUS(status) == 0;
    }

    std::filesystem::path dir_;
    int port_ = 0;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    int databases_ = 0;
    std::string missing_;
    std::string failure_;
};

}  // namespace gf::test
