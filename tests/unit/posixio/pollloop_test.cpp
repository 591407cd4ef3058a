/*
 * Exercises PollLoop and its FdWatch handles over real pipes. A watch started on a descriptor
 * calls its FdHandler's readReady as long as data is unread, and writeReady only while wantWrite
 * is set. runUntil turns the loop until a predicate holds or the time runs out. post queues a call
 * tied to a watch. The tests check that stopping or destroying a watch silences it, even when
 * another handler in the same round does it, and that a posted call is dropped with its watch.
 */
#include "posixio/pollloop.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <array>

namespace {

using namespace gf::posixio;
using namespace std::chrono_literals;

// Owns both ends of one pipe and closes them when it goes out of scope.
struct Pipe {
    std::array<int, 2> fds{-1, -1};
    Pipe() { EXPECT_EQ(::pipe(fds.data()), 0); }
    ~Pipe() {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    int readEnd() const { return fds[0]; }
    int writeEnd() const { return fds[1]; }
    // Writes that many 'x' bytes in one write call, so they are all waiting before the loop runs.
    void put(std::size_t bytes) const {
        const std::string data(bytes, 'x');
        ASSERT_EQ(::write(writeEnd(), data.data(), bytes), static_cast<ssize_t>(bytes));
    }
};

// A pipe whose read end one loop watches; its handler takes one byte per call, as the serial
// port takes one block.
struct WatchedPipe : FdHandler {
    Pipe pipe;
    std::unique_ptr<FdWatch> watch;
    int reads = 0;
    std::function<void()> onRead;

    // The watch is made from the loop and started on the read end in the constructor, so events
    // can arrive as soon as the loop runs.
    explicit WatchedPipe(PollLoop& loop) : watch(loop.watch()) {
        watch->start(pipe.readEnd(), *this);
    }
    void readReady() override {
        char c;
        // Reading one byte leaves the rest unread, so the loop must report the pipe again: three
        // bytes give three calls.
        EXPECT_EQ(::read(pipe.readEnd(), &c, 1), 1);
        ++reads;
        if (onRead) {
            onRead();
        }
    }
    void writeReady() override {}
};

struct WriteCounter : FdHandler {
    int writes = 0;
    void readReady() override {}
    void writeReady() override { ++writes; }
};

// A predicate that never holds makes runUntil use the whole time, so any stray event has the
// chance to show up.
void idle(PollLoop& loop, std::chrono::milliseconds time) {
    loop.runUntil([] { return false; }, time);
}

TEST(PollLoop, ReportsReadsWhileDataRemainsAndWritesOnlyWhileWanted) {
    PollLoop loop;
    WatchedPipe in(loop);
    in.pipe.put(3);
    EXPECT_TRUE(loop.runUntil([&] { return in.reads == 3; }, 5s));
    // Once the three bytes are read the pipe is empty, and idling must add no further reads.
    idle(loop, 30ms);
    EXPECT_EQ(in.reads, 3);

    WriteCounter writer;
    const auto out = loop.watch();
    // The write end of a pipe is writable at once, so only the wantWrite gate keeps writeReady
    // from firing here.
    out->start(in.pipe.writeEnd(), writer);
    idle(loop, 30ms);
    EXPECT_EQ(writer.writes, 0);
    out->wantWrite(true);
    EXPECT_TRUE(loop.runUntil([&] { return writer.writes > 0; }, 5s));
    out->stop();
    // Asking for writes after stop must not bring the watch back to life.
    out->wantWrite(true);  // a stopped watch stays quiet
    const int before = writer.writes;
    idle(loop, 30ms);
    EXPECT_EQ(writer.writes, before);
}

// A handler may close another port in the round both became ready in (the station reacting
// to one box by closing all): the other's readiness is stale and must not reach it.
TEST(PollLoop, AWatchStoppedOrDestroyedByAnEarlierHandlerOfTheRoundIsNotCalled) {
    // Runs the same case twice: once with b's watch stopped and once with it destroyed from a's
    // handler.
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "stopped");
        PollLoop loop;
        WatchedPipe a(loop);
        WatchedPipe b(loop);
        a.onRead = [&] {
            if (destroy) {
                b.watch.reset();
            } else {
                b.watch->stop();
            }
        };
        // Both pipes get a byte before the loop runs, so both can be ready in the same round.
        a.pipe.put(1);
        b.pipe.put(1);
        EXPECT_TRUE(loop.runUntil([&] { return a.reads == 1; }, 5s));
        idle(loop, 30ms);
        // b's reads staying at 0 shows that the readiness gathered for b in that round was dropped
        // once a's handler stopped or destroyed its watch.
        EXPECT_EQ(b.reads, 0);
    }
}

TEST(PollLoop, PostedCallsRunAfterTheCurrentEventUnlessTheirWatchIsGone) {
    PollLoop loop;
    WatchedPipe reader(loop);
    auto gone = loop.watch();
    std::vector<std::string> calls;
    reader.onRead = [&] {
        // One call is posted through the handler's own watch, and one through a watch that is
        // reset before the handler returns.
        reader.watch->post([&] { calls.push_back("kept"); });
        gone->post([&] { calls.push_back("gone"); });
        gone.reset();
        calls.push_back("event");
    };
    reader.pipe.put(1);
    EXPECT_TRUE(loop.runUntil([&] { return calls.size() >= 2; }, 5s));
    idle(loop, 30ms);
    // "event" comes first because posted calls wait until the current handler has finished. "gone"
    // never appears because its watch was destroyed before the call could run.
    EXPECT_EQ(calls, (std::vector<std::string>{"event", "kept"}));
}

}  // namespace
