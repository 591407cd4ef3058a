// What the shared PostgreSQL server holds and how a station talks to it: the schema, created
// and migrated on first contact; records inserted exactly once under their origin; serial
// numbers reserved in one transaction on the range's row.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "ops/records.h"
#include "records/pgconnection.h"
#include "records/recordfile.h"
#include "records/reservation.h"

namespace gf::records::server {

inline constexpr int kSchemaVersion = 1;

// Creates or migrates the server's schema. Stations connecting at once take turns.
void migrate(pg::Connection& server);

// Inserts the records as one statement. A record's identity is (station, file id, local
// id); one the server already holds is skipped, so sending again after a lost answer never
// makes a copy.
void insertRecords(pg::Connection& server, const std::string& station, const std::string& fileId,
                   std::span<const StoredRecord> records);

// The reservation rules applied to the server's range row under its row lock. `floor`: a
// pointer the station knows of its own (numbers it handed out before it joined the server).
// Nothing, with `error`, when the rules refuse.
std::optional<Grant> reserve(pg::Connection& server, const ops::SerialRange& range,
                             std::uint32_t from, std::uint32_t count, bool restart,
                             std::uint32_t block, std::uint64_t floor, std::string& error);

// Text the server accepts: invalid UTF-8 and NUL bytes (which a box's text may carry and a
// PostgreSQL text refuses) become U+FFFD, so one odd record can never stop the forwarding.
std::string validUtf8(std::string_view text);

}  // namespace gf::records::server
