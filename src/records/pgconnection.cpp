#include "records/pgconnection.h"

#include <poll.h>

#include <cerrno>
#include <memory>

#include "records/failure.h"

namespace gf::records::pg {

namespace {

using Clock = std::chrono::steady_clock;

// libpq's messages span lines ("...failed: ...\n\tIs the server running...?\n"); a log
// line takes them as one.
std::string oneLine(std::string_view text) {
    std::string line;
    for (const char c : text) {
        const bool space = c == '\n' || c == '\t' || c == ' ';
        if (!space) {
            line += c;
        } else if (!line.empty() && line.back() != ' ') {
            line += ' ';
        }
    }
    if (!line.empty() && line.back() == ' ') {
        line.pop_back();
    }
    return line;
}

// The address with any password in its user part taken out: the user part runs from "//"
// to the last '@' before the path, so a password holding an unencoded '@' goes too.
std::string withoutPassword(const std::string& uri) {
    const std::size_t start = uri.find("://");
    if (start == std::string::npos) {
        return uri;
    }
    const std::size_t from = start + 3;
    const std::size_t path = uri.find_first_of("/?", from);
    const std::size_t at = uri.rfind('@', path == std::string::npos ? std::string::npos : path);
    if (at == std::string::npos || at < from) {
        return uri;
    }
    const std::size_t colon = uri.find(':', from);
    if (colon == std::string::npos || colon > at) {
        return uri;
    }
    return uri.substr(0, colon) + ":…" + uri.substr(at);
}

// libpq quotes the address in some of its messages.
std::string hidePassword(std::string message, const std::string& uri) {
    const std::string hidden = withoutPassword(uri);
    for (std::size_t at = message.find(uri); at != std::string::npos;
         at = message.find(uri, at + hidden.size())) {
        message.replace(at, uri.size(), hidden);
    }
    return message;
}

}  // namespace

bool isServerUri(std::string_view text) {
    return text.starts_with("postgresql://") || text.starts_with("postgres://");
}

std::string describeServer(const std::string& uri, std::string& error) {
    const LibPq* pq = nullptr;
    try {
        pq = &libpq();
    } catch (const Failure& e) {
        error = e.what();
        return {};
    }
    char* message = nullptr;
    const auto release = [pq](PQconninfoOption* o) { pq->PQconninfoFree(o); };
    std::unique_ptr<PQconninfoOption, decltype(release)> options(
        pq->PQconninfoParse(uri.c_str(), &message), release);
    if (!options) {
        // libpq's reason, not the address itself: it may carry a password.
        error = "the server address cannot be read: " +
                (message ? hidePassword(oneLine(message), uri) : std::string("out of memory"));
        pq->PQfreemem(message);
        return {};
    }
    std::string user, host, port, db;
    for (auto* o = options.get(); o->keyword; ++o) {
        const std::string_view key = o->keyword;
        const std::string value = o->val ? o->val : "";
        if (key == "user") {
            user = value;
        } else if (key == "host") {
            host = value;
        } else if (key == "port") {
            port = value;
        } else if (key == "dbname") {
            db = value;
        }
    }
    // A host with an '@' is the rest of a password that held one unencoded.
    if (host.find('@') != std::string::npos || user.find('@') != std::string::npos) {
        error = "the server address " + withoutPassword(uri) +
                " has an '@' too many: write an '@' in the user or password as %40";
        return {};
    }
    const std::string who = "postgresql://" + (user.empty() ? "" : user + "@");
    if (host.starts_with('/')) {  // a Unix socket folder: the URI's own spelling of it
        return who + "/" + db + "?host=" + host + (port.empty() ? "" : "&port=" + port);
    }
    return who + host + (port.empty() ? "" : ":" + port) + "/" + db;
}

Connection::Connection(const std::string& uri, std::chrono::milliseconds timeout, int wakeFd)
    : timeout_(timeout), wakeFd_(wakeFd) {
    std::string error;
    server_ = describeServer(uri, error);
    if (server_.empty()) {
        throw Failure(error);
    }
    const LibPq& pq = libpq();
    // The URI is expanded from "dbname"; what follows it overrides: the text we send is
    // always UTF-8, whatever the server's or the environment's default.
    const char* keys[] = {"dbname", "client_encoding", "fallback_application_name", nullptr};
    const char* values[] = {uri.c_str(), "UTF8", "gangflash", nullptr};
    conn_.reset(pq.PQconnectStartParams(keys, values, 1));
    if (!conn_ || pq.PQstatus(conn_.get()) == CONNECTION_BAD) {
        fail("cannot connect");
    }
    // The server's notices ("relation already exists, skipping") would go to stderr: the
    // layer never prints.
    pq.PQsetNoticeProcessor(
        conn_.get(), [](void*, const char*) {}, nullptr);
    const auto deadline = Clock::now() + timeout_;
    for (auto state = PGRES_POLLING_WRITING; state != PGRES_POLLING_OK;) {
        if (state == PGRES_POLLING_FAILED) {
            fail("cannot connect");
        }
        wait(state == PGRES_POLLING_READING ? Wait::Read : Wait::Write, deadline, "connecting");
        state = pq.PQconnectPoll(conn_.get());
    }
    if (pq.PQsetnonblocking(conn_.get(), 1) != 0) {
        fail("cannot connect");
    }
}

void Connection::fail(const std::string& what) {
    const std::string reason =
        conn_ ? oneLine(libpq().PQerrorMessage(conn_.get())) : "out of memory";
    throw Failure(server_ + ": " + what + (reason.empty() ? "" : ": " + reason));
}

bool Connection::wait(Wait what, Clock::time_point deadline, const char* doing) {
    const short events = what == Wait::Read    ? POLLIN
                         : what == Wait::Write ? POLLOUT
                                               : POLLIN | POLLOUT;
    for (;;) {
        pollfd fds[2] = {{libpq().PQsocket(conn_.get()), events, 0}, {wakeFd_, POLLIN, 0}};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            throw Failure(server_ + ": no answer within " + std::to_string(timeout_.count()) +
                          " ms while " + doing);
        }
        const int n = ::poll(fds, wakeFd_ >= 0 ? 2 : 1, static_cast<int>(left.count()));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw Failure(server_ + ": " + doing + ": poll failed");
        }
        if (wakeFd_ >= 0 && (fds[1].revents & POLLIN)) {
            throw Failure(server_ + ": " + doing + ": stopped");
        }
        if (fds[0].revents != 0) {
            // Hang-ups and errors count as readable: libpq reads them and reports the cause.
            return !(fds[0].revents & (POLLIN | POLLHUP | POLLERR));
        }
    }
}

Result Connection::exec(std::string_view sql, const Params& params) {
    const LibPq& pq = libpq();
    const std::string text(sql);
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const auto& p : params) {
        values.push_back(p ? p->c_str() : nullptr);
    }
    // Without parameters the simple protocol, which also takes several statements at once
    // (a schema step).
    const int sent = params.empty() ? pq.PQsendQuery(conn_.get(), text.c_str())
                                    : pq.PQsendQueryParams(conn_.get(), text.c_str(),
                                                           static_cast<int>(values.size()), nullptr,
                                                           values.data(), nullptr, nullptr, 0);
    if (!sent) {
        fail("cannot send a statement");
    }
    const auto deadline = Clock::now() + timeout_;
    for (int left = pq.PQflush(conn_.get()); left != 0; left = pq.PQflush(conn_.get())) {
        if (left < 0) {
            fail("cannot send a statement");
        }
        // The server may answer before it has read everything (an error): take its input,
        // or it may stop reading and both sides wait for ever.
        if (!wait(Wait::ReadWrite, deadline, "sending") && !pq.PQconsumeInput(conn_.get())) {
            fail("connection lost");
        }
    }
    std::optional<Result> outcome;
    std::string error;
    for (;;) {
        while (pq.PQisBusy(conn_.get())) {
            wait(Wait::Read, deadline, "waiting for an answer");
            if (!pq.PQconsumeInput(conn_.get())) {
                fail("connection lost");
            }
        }
        PGresult* r = pq.PQgetResult(conn_.get());
        if (!r) {
            break;
        }
        const auto status = pq.PQresultStatus(r);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && error.empty()) {
            error = oneLine(pq.PQresultErrorMessage(r));
        }
        if (!outcome) {
            outcome.emplace(r);
        } else {
            pq.PQclear(r);
        }
    }
    if (!error.empty() || !outcome) {
        throw Failure(server_ + ": " + (error.empty() ? "no result" : error));
    }
    return std::move(*outcome);
}

}  // namespace gf::records::pg
