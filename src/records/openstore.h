// The front ends' one call: the record store a station's settings ask for, alone or sharing
// a server.
#pragma once

#include <memory>
#include <string>

#include "records/store.h"

namespace gf::records {

struct StoreSettings {
    std::string file;     // the station's record file, "<program folder>/records.sqlite"
    std::string server;   // "postgresql://user@host/db", or empty for a station alone
    std::string station;  // the station's name; needed with a server
};

// A LocalStore without a server, a SharedStore with one. Nothing, with `error` naming the
// file or the server address, when the settings cannot be used.
std::unique_ptr<Store> openRecordStore(const StoreSettings& settings, std::string& error);

}  // namespace gf::records
