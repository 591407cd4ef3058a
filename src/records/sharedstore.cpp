/*
 * Implements the shared store: add commits to the station's file and signals a background thread
 * that copies unforwarded records to the server in batches, marking them forwarded only after the
 * insert. The station thread and the forwarder each use their own RecordFile on the same file and
 * meet through mutex_, wake_, the flags stopping_, work_ and hurry_, and batches_, the count of
 * attempts that waitForwarded watches. reserve hands out serial numbers from a block held per
 * range in blocks_ and asks the server, on a connection of its own, only when the block has no
 * room or on a restart; release gives unused numbers back to that block.
 */
#include "records/sharedstore.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>

#include "records/failure.h"
#include "records/reservation.h"
#include "records/server.h"

namespace gf::records {

namespace {

constexpr std::size_t kBatch = 200;  // records per INSERT: one round trip for many
// How often an idle forwarder looks at the file anyway: another process may have added
// records to it.
constexpr std::chrono::seconds kIdleLook{2};

}  // namespace

// The address, the station name and the file are checked before the thread starts, without
// contacting the server; the file is opened twice, one connection per thread, and a Failure
// becomes `error` with nothing returned.
std::unique_ptr<SharedStore> SharedStore::open(const std::string& path,
                                               const std::string& serverUri,
                                               const SharedOptions& options, std::string& error) {
    if (!pg::isServerUri(serverUri)) {
        error = "the server address must begin with postgresql://";
        return nullptr;
    }
    std::string server = pg::describeServer(serverUri, error);
    // An empty description is taken as an address that cannot be read, with `error` as
    // describeServer left it.
    if (server.empty()) {
        return nullptr;
    }
    if (options.station.empty()) {
        error = "a station that shares " + server + " needs a name of its own";
        return nullptr;
    }
    try {
        auto file = std::make_unique<RecordFile>(path, options.file);
        auto forwarderFile = std::make_unique<RecordFile>(path, options.file);
        return std::unique_ptr<SharedStore>(new SharedStore(
            serverUri, std::move(server), options, std::move(file), std::move(forwarderFile)));
    } catch (const Failure& e) {
        error = e.what();
        return nullptr;
    }
}

SharedStore::SharedStore(std::string uri, std::string server, const SharedOptions& options,
                         std::unique_ptr<RecordFile> file,
                         std::unique_ptr<RecordFile> forwarderFile)
    : uri_(std::move(uri)),
      server_(std::move(server)),
      options_(options),
      file_(std::move(file)),
      stopFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      forwarderFile_(std::move(forwarderFile)) {
    // Started in the constructor body, once every member it reads has been initialised.
    forwarder_ = std::thread([this] { forward(); });
}

SharedStore::~SharedStore() {
    {
        // Set under the mutex so the forwarder cannot miss it between its check and its wait.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    const std::uint64_t one = 1;
    // Makes stopFd_ readable, which ends a network wait the forwarder's connection is in.
    [[maybe_unused]] const auto written = ::write(stopFd_, &one, sizeof one);
    wake_.notify_all();
    // Joined before the descriptor is closed, so the forwarder never uses a closed one.
    forwarder_.join();
    ::close(stopFd_);
}

// Returns the failure text, or an empty string once the record is committed; only a committed
// record wakes the forwarder.
std::string SharedStore::add(const ops::UnitRecord& record) {
    try {
        file_->insert(record);
    } catch (const Failure& e) {
        return e.what();
    }
    {
        std::lock_guard lock(mutex_);
        work_ = true;
    }
    wake_.notify_all();
    return {};
}

void SharedStore::forward() {
    std::unique_ptr<pg::Connection> connection;
    auto retry = options_.retryFirst;
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        // Cleared before the batch, not after: an add during the batch sets work_ again and keeps
        // the forwarder from sleeping past it.
        work_ = false;
        hurry_ = false;
        lock.unlock();
        bool more = false;
        std::string error;
        try {
            more = forwardBatch(connection);
        } catch (const Failure& e) {
            error = e.what();
            // The connection is dropped so the next attempt connects and migrates anew.
            connection.reset();
        }
        lock.lock();
        // Counted for every attempt, failed or not, so waitForwarded wakes either way.
        ++batches_;
        state_.lastError = error;
        wake_.notify_all();
        if (!error.empty()) {
            // Only a waiting caller cuts the back-off short: new records must not turn a
            // server that is down into a stream of attempts.
            wake_.wait_for(lock, retry, [&] { return stopping_ || hurry_; });
            // Example with the default options: waits of 250, 500, 1000 ms and so on, then 30 s
            // each.
            retry = std::min(retry * 2, options_.retryMax);
            continue;
        }
        retry = options_.retryFirst;
        if (!more) {
            // A full batch loops at once; otherwise the forwarder sleeps until an add, a waiting
            // caller, a stop or kIdleLook passes.
            wake_.wait_for(lock, kIdleLook, [&] { return stopping_ || work_ || hurry_; });
        }
    }
}

bool SharedStore::forwardBatch(std::unique_ptr<pg::Connection>& connection) {
    // Oldest first, at most kBatch, read through the forwarder's own file connection.
    const auto batch = forwarderFile_->unforwarded(kBatch);
    if (batch.empty()) {
        return false;
    }
    // Connects only when there is something to send, and migrates on every new connection.
    if (!connection) {
        // stopFd_ lets the destructor cut a connect or statement short.
        connection = std::make_unique<pg::Connection>(uri_, options_.serverTimeout, stopFd_);
        server::migrate(*connection);
    }
    server::insertRecords(*connection, options_.station, forwarderFile_->fileId(), batch);
    // Marked only once the server committed them. Should marking fail (or the process end
    // here), they go again and the server skips them.
    std::vector<std::int64_t> ids;
    ids.reserve(batch.size());
    for (const auto& r : batch) {
        ids.push_back(r.id);
    }
    forwarderFile_->markForwarded(ids);
    // True only for a full batch, which makes forward loop without sleeping; exactly 200 left
    // means one more round that finds nothing.
    return batch.size() == kBatch;
}

// pending is read from the file outside the lock; a file error replaces the forwarder's error in
// the result.
ForwardingState SharedStore::forwarding() {
    ForwardingState s;
    {
        std::lock_guard lock(mutex_);
        s.lastError = state_.lastError;
    }
    try {
        s.pending = file_->unforwardedCount();
    } catch (const Failure& e) {
        s.lastError = e.what();
    }
    return s;
}

bool SharedStore::waitForwarded(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(mutex_);
    // hurry_ cuts a back-off wait short so the forwarder tries again now.
    hurry_ = true;
    wake_.notify_all();
    for (;;) {
        // Taken before counting, so an attempt that ends while the count is read still ends the
        // wait below.
        const auto seen = batches_;
        lock.unlock();
        std::int64_t pending = 0;
        try {
            pending = file_->unforwardedCount();
        } catch (const Failure&) {
            // A file that cannot be read counts as not forwarded.
            return false;
        }
        lock.lock();
        if (pending == 0) {
            return true;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            return false;
        }
        // The forwarder tells of every attempt; the bound covers one that ended between the
        // count and this wait.
        wake_.wait_for(lock,
                       std::min<std::chrono::steady_clock::duration>(deadline - now,
                                                                     std::chrono::milliseconds(50)),
                       [&] { return batches_ != seen; });
    }
}

// first = max(from, next). Example: block next 103, end 200, increment 1, count 5, from 0: numbers
// 103 to 107, and next becomes 108. No block or a changed increment sends the caller to the
// server.
std::optional<std::uint32_t> SharedStore::fromBlock(const ops::SerialRange& range,
                                                    std::uint32_t from, std::uint32_t count) {
    const auto it = blocks_.find(range.key);
    if (count == 0 || it == blocks_.end() || it->second.increment != range.increment) {
        return std::nullopt;
    }
    Block& b = it->second;
    const std::uint64_t first = std::max<std::uint64_t>(from, b.next);
    const std::uint64_t last = first + std::uint64_t{count - 1} * range.increment;
    // end is the first number the block does not own, so last must stay below it.
    if (last >= b.end || last > kLastSerial) {
        return std::nullopt;
    }
    b.next = last + range.increment;
    return static_cast<std::uint32_t>(first);
}

std::optional<std::uint32_t> SharedStore::reserve(const ops::SerialRange& range, std::uint32_t from,
                                                  std::uint32_t count, bool restart,
                                                  std::string& error) {
    // A restart goes past the block: it may start below numbers already handed out.
    if (!restart) {
        if (const auto first = fromBlock(range, from, count)) {
            return first;
        }
    }
    try {
        if (!reserveConnection_) {
            // A connection of its own, since the forwarder's belongs to the other thread; it is
            // made without the stop descriptor.
            reserveConnection_ = std::make_unique<pg::Connection>(uri_, options_.serverTimeout);
            server::migrate(*reserveConnection_);
        }
        // Numbers this file handed out before the station joined the server stay used.
        const auto floor = restart ? 0 : file_->pointer(range.key).value_or(0);
        // A restart takes exactly count; otherwise count 3 with block 100 takes up to 100 numbers.
        const auto block = restart ? count : std::max(count, options_.block);
        const auto g =
            server::reserve(*reserveConnection_, range, from, count, restart, block, floor, error);
        if (!g) {
            return std::nullopt;
        }
        // Example: first 500, taken 100, increment 2: end is 700.
        const std::uint64_t end = g->first + std::uint64_t{g->taken} * range.increment;
        // The file's pointer follows, so numbers from the server are not handed out again should
        // the station later work alone.
        file_->raisePointer(range, end);
        if (restart) {
            // A new start on purpose may overlap the block held: hand out nothing more of it.
            blocks_.erase(range.key);
        } else {
            // The block goes on after the count numbers just handed out: next = first + count ×
            // increment.
            blocks_[range.key] = Block{.increment = range.increment,
                                       .start = g->first,
                                       .next = g->first + std::uint64_t{count} * range.increment,
                                       .end = end};
        }
        return g->first;
    } catch (const Failure& e) {
        // Dropped so the next reservation connects anew.
        reserveConnection_.reset();
        error = "serial numbers of " + range.key + ": " + e.what();
        return std::nullopt;
    }
}

void SharedStore::release(const ops::SerialRange& range, std::uint64_t reservedEnd,
                          std::uint64_t firstUnused) {
    const auto it = blocks_.find(range.key);
    if (it == blocks_.end() || it->second.increment != range.increment ||
        firstUnused < it->second.start) {
        return;
    }
    // next moves back only while it still equals reservedEnd, that is when nothing was handed out
    // from the block since.
    it->second.next = released(it->second.next, reservedEnd, firstUnused);
}

}  // namespace gf::records
