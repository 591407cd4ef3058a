// How the last operation of a channel ended, as data: every view (gauge colour, the CLI's
// results and exit status, the batch result file, the window) reads it from here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace gf::ops {

enum class Outcome : std::uint8_t {
    NotTried,   // nothing was started on the channel in this run
    Running,    // an operation is under way
    Succeeded,  // the last operation ended well
    Failed,     // the programmer answered an error, or the answer was wrong
    TimedOut,   // the watchdog or the operation's deadline ran out
    LineError,  // the serial line reported an error while the operation ran
    HungUp,     // the port went away (box unplugged or crashed)
    NotOpened,  // the port could not be opened
};

// Status codes of what the station itself decided, above every one-byte programmer status so
// that a program reading them can tell the two apart.
inline constexpr int kStatusTimedOut = 0x100;
inline constexpr int kStatusLineError = 0x101;
inline constexpr int kStatusHungUp = 0x102;
inline constexpr int kStatusNotOpened = 0x103;
inline constexpr int kStatusNoAnswer = 0x104;
inline constexpr int kStatusRefused = 0x105;      // the station refused to start the operation
inline constexpr int kStatusNotRecorded = 0x106;  // the unit's record could not be kept

struct OutcomeRow {
    Outcome outcome;
    std::string_view code;    // language-independent, for programs reading the results
    std::string_view result;  // the coarse result a caller acts on
};

inline constexpr OutcomeRow kOutcomes[] = {
    {Outcome::NotTried, "not tried", "not tried"},
    {Outcome::Running, "running", "failed"},
    {Outcome::Succeeded, "ok", "ok"},
    {Outcome::Failed, "failed", "failed"},
    {Outcome::TimedOut, "timed out", "failed"},
    {Outcome::LineError, "line error", "failed"},
    {Outcome::HungUp, "hung up", "failed"},
    {Outcome::NotOpened, "not opened", "not opened"},
};

inline constexpr const OutcomeRow& outcomeRow(Outcome o) {
    return kOutcomes[static_cast<std::size_t>(o)];
}

// An operation that has ended, one way or the other.
inline constexpr bool ended(Outcome o) {
    return o != Outcome::Running && o != Outcome::NotTried;
}

}  // namespace gf::ops
