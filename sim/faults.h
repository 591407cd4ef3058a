// Faults a virtual programmer can be told to show, one plan per box.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace gf::sim {

struct FaultPlan {
    int dropReply = 0;     // the reply to this request (1 = first) is never sent
    int corruptReply = 0;  // one byte of this request's reply is changed (its check fails)
    int badCheck = 0;      // this request's reply carries a wrong link check
    int repeatReply = 0;   // this request's reply comes again, just before the next one's
    int shortReply = 0;    // this request's reply claims two payload bytes more than it has
    int hangUpAfter = 0;   // the box disappears after answering this many requests
    int delayMs = 0;       // every reply comes this much later
    int ngEvery = 0;       // every n-th production cycle fails (result 0x45)
    // An operation answered with a given error status: "erase", "blank-check", "program",
    // "verify", "setup", "driver", "load", "aux", "lock", "read", "read-bsl", "read-info",
    // "write-info", "read-address", "dssm", "program-bsl".
    std::map<std::string, int> status;
};

// Parses "KEY=VALUE[,KEY=VALUE]..." (keys drop, corrupt, badcheck, repeat, short, hangup,
// delay, ng, and
// status=OPERATION:CODE). Returns nothing and sets `error` on a bad spec.
std::optional<FaultPlan> parseFaults(const std::string& spec, std::string& error);

}  // namespace gf::sim
