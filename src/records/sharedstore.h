// The record store of a station in a line of stations sharing one PostgreSQL server. Every
// record goes to the station's own file first, so `add` never waits for the network; a
// background thread forwards what the server does not hold yet, exactly once, and catches
// up after the server was away. Serial numbers come from the server, which is the one
// authority for a range, in blocks that the station then hands out itself.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "ops/records.h"
#include "records/pgconnection.h"
#include "records/recordfile.h"
#include "records/store.h"

namespace gf::records {

struct SharedOptions {
    std::string station;  // this station's name: part of every record's identity on the server
    // Numbers taken from the server at a time (at least as many as asked): a channel goes to
    // the server once per block, not once per run.
    std::uint32_t block = 100;
    std::chrono::milliseconds serverTimeout{5000};  // connecting, and each statement
    std::chrono::milliseconds retryFirst{250};      // the first wait after a failed forward,
    std::chrono::milliseconds retryMax{30000};      // doubling up to this
    FileOptions file;
};

// All calls come from one thread, the station's; forwarding runs on a thread of its own.
class SharedStore : public Store {
  public:
    // Opens the station's record file and starts forwarding to `serverUri`
    // ("postgresql://user@host/db"). A server that is down is no reason to refuse: records
    // wait in the file. Nothing, with `error`, when the file cannot be used or the address
    // cannot be read.
    static std::unique_ptr<SharedStore> open(const std::string& path, const std::string& serverUri,
                                             const SharedOptions& options, std::string& error);
    // Stops forwarding at once; what the server does not hold yet stays in the file and goes
    // the next time a shared store opens it.
    ~SharedStore() override;

    // Commits to the station's file and wakes the forwarder; no network wait.
    std::string add(const ops::UnitRecord& record) override;
    // From the block held when it has room; otherwise a new block from the server, waiting
    // at most the server time-out. A server that cannot be asked is an error naming it.
    std::optional<std::uint32_t> reserve(const ops::SerialRange& range, std::uint32_t from,
                                         std::uint32_t count, bool restart,
                                         std::string& error) override;
    // Gives the numbers back to the block held, when nothing was handed out from it since.
    void release(const ops::SerialRange& range, std::uint64_t reservedEnd,
                 std::uint64_t firstUnused) override;

    ForwardingState forwarding() override;
    bool waitForwarded(std::chrono::milliseconds timeout) override;
    const std::string& server() const { return server_; }

  private:
    struct Block {
        std::uint32_t increment = 0;
        std::uint64_t start = 0;  // the first number of the block
        std::uint64_t next = 0;   // the next number to hand out
        std::uint64_t end = 0;    // the server's pointer after the block was taken
    };

    SharedStore(std::string uri, std::string server, const SharedOptions& options,
                std::unique_ptr<RecordFile> file, std::unique_ptr<RecordFile> forwarderFile);
    void forward();
    bool forwardBatch(std::unique_ptr<pg::Connection>& connection);
    std::optional<std::uint32_t> fromBlock(const ops::SerialRange& range, std::uint32_t from,
                                           std::uint32_t count);

    const std::string uri_;
    const std::string server_;
    const SharedOptions options_;
    std::unique_ptr<RecordFile> file_;  // the station's thread's connection
    std::map<std::string, Block> blocks_;
    std::unique_ptr<pg::Connection> reserveConnection_;

    // Shared with the forwarder.
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool work_ = false;          // records were added since the forwarder last looked
    bool hurry_ = false;         // someone waits for the forwarding: skip the back-off
    ForwardingState state_;      // its lastError only: the count is the file's
    std::uint64_t batches_ = 0;  // forwarding attempts so far
    int stopFd_ = -1;            // readable once stopping: ends the forwarder's network waits
    std::unique_ptr<RecordFile> forwarderFile_;
    std::thread forwarder_;
};

}  // namespace gf::records
