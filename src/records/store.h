// A station's record store as the front ends hold it: the record seam, and what they may ask
// of the forwarding to a shared server (a station alone has nothing to forward).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "ops/records.h"

namespace gf::records {

struct ForwardingState {
    std::int64_t pending = 0;  // records in the file the server does not hold yet
    std::string lastError;     // why the last attempt failed; empty once one succeeded
};

class Store : public ops::RecordStore {
  public:
    virtual ForwardingState forwarding() = 0;
    // Waits until the server holds every record, at most `timeout` (a command-line run
    // ending); true when it does.
    virtual bool waitForwarded(std::chrono::milliseconds timeout) = 0;
};

}  // namespace gf::records
