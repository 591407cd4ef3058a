/*
 * Keeps the shared PostgreSQL schema, sends the station's records to it and reserves serial
 * numbers against its range rows. migrate runs first on each connection: it creates the version
 * table, applies each pending step from kMigrations and records the new version in one
 * transaction. insertRecords builds one multi-row INSERT whose parameters appendParams fills in
 * kInsertColumns order, with every text passed through validUtf8. reserve reads and updates a
 * range's pointer under a row lock and leaves the arithmetic to grant.
 */
#include "records/server.h"

#include <array>

#include "records/failure.h"

namespace gf::records::server {

namespace {

// As the record file's: each step takes the schema one version on and never changes once
// shipped.
constexpr std::array<const char*, kSchemaVersion> kMigrations = {
    // 0 -> 1
    R"sql(
CREATE TABLE units (
    id bigserial PRIMARY KEY,
    origin_station text NOT NULL,
    origin_file text NOT NULL,
    origin_id bigint NOT NULL,
    stored_utc timestamptz NOT NULL,
    received_utc timestamptz NOT NULL DEFAULT now(),
    time text NOT NULL,
    station text NOT NULL,
    job text NOT NULL,
    job_checksum bigint NOT NULL,
    chip text NOT NULL,
    image_crc32 bigint NOT NULL,
    channel integer NOT NULL,
    port text NOT NULL,
    box text NOT NULL,
    serial bigint,
    serial_high bigint,
    ok boolean NOT NULL,
    status integer NOT NULL,
    message text NOT NULL,
    lot text NOT NULL,
    operator text NOT NULL,
    source text NOT NULL,
    UNIQUE (origin_station, origin_file, origin_id)
);
CREATE INDEX units_time ON units (time);
CREATE INDEX units_serial ON units (serial);
CREATE TABLE serial_ranges (
    key text PRIMARY KEY,
    increment bigint NOT NULL,
    next bigint NOT NULL
);
)sql",
};

// Must name the columns in the order appendParams pushes values, kInsertParams of them: 13 texts,
// then serial, serial_high, ok, status, message, lot, operator and source make 21.
constexpr const char* kInsertColumns =
    "origin_station, origin_file, origin_id, stored_utc, time, station, job, job_checksum, "
    "chip, image_crc32, channel, port, box, serial, serial_high, ok, status, message, lot, "
    "operator, source";
constexpr int kInsertParams = 21;

// Keeps an absent serial absent instead of turning it into 0.
std::optional<std::string> number(const std::optional<std::uint32_t>& v) {
    if (!v) {
        return std::nullopt;
    }
    return std::to_string(*v);
}

void appendParams(pg::Params& p, const std::string& station, const std::string& fileId,
                  const StoredRecord& r) {
    const ops::UnitRecord& u = r.record;
    // Numbers go as decimal text too; the first three entries form the record's identity on the
    // server.
    const std::string texts[] = {station,
                                 fileId,
                                 std::to_string(r.id),
                                 r.storedUtc,
                                 u.time,
                                 u.station,
                                 u.job,
                                 std::to_string(u.jobChecksum),
                                 u.chip,
                                 std::to_string(u.imageCrc32),
                                 std::to_string(u.channel),
                                 u.port,
                                 u.box};
    for (const auto& t : texts) {
        p.emplace_back(validUtf8(t));
    }
    p.push_back(number(u.serial));
    p.push_back(number(u.serialHigh));
    p.emplace_back(u.ok ? "true" : "false");
    p.emplace_back(std::to_string(u.status));
    p.emplace_back(validUtf8(u.message));
    p.emplace_back(validUtf8(u.lot));
    p.emplace_back(validUtf8(u.operatorName));
    // The source goes by its name, the form sourceFromName reads back.
    p.emplace_back(sourceName(u.source));
}

}  // namespace

void migrate(pg::Connection& server) {
    server.exec("BEGIN");
    // Makes stations that connect at once take turns: the advisory lock on a fixed text's hash is
    // held until COMMIT, so a second station waits here and then reads the version the first one
    // wrote.
    server.exec("SELECT pg_advisory_xact_lock(hashtext('gangflash records schema'))");
    server.exec("CREATE TABLE IF NOT EXISTS schema_version (version integer NOT NULL)");
    const auto found = server.exec("SELECT version FROM schema_version");
    int version = 0;
    // An empty table means a new server: version 0, so every step below runs.
    if (found.rows() == 0) {
        server.exec("INSERT INTO schema_version (version) VALUES (0)");
    } else {
        version = std::stoi(found.text(0, 0));
    }
    // A newer schema is refused before any step runs.
    if (version > kSchemaVersion) {
        throw Failure(server.server() + ": holds records of a newer gangflash (record schema " +
                      std::to_string(version) + ", this one knows up to " +
                      std::to_string(kSchemaVersion) + ")");
    }
    // The steps run in the same transaction as the version update, so the new version is committed
    // only together with the tables it describes.
    for (int v = version; v < kSchemaVersion; ++v) {
        server.exec(kMigrations[static_cast<std::size_t>(v)]);
    }
    server.exec("UPDATE schema_version SET version = $1", {std::to_string(kSchemaVersion)});
    server.exec("COMMIT");
}

void insertRecords(pg::Connection& server, const std::string& station, const std::string& fileId,
                   std::span<const StoredRecord> records) {
    // An empty batch would leave an empty VALUES list.
    if (records.empty()) {
        return;
    }
    std::string sql = std::string("INSERT INTO units (") + kInsertColumns + ") VALUES ";
    pg::Params params;
    params.reserve(records.size() * kInsertParams);
    for (std::size_t row = 0; row < records.size(); ++row) {
        sql += row == 0 ? "(" : ", (";
        for (int col = 0; col < kInsertParams; ++col) {
            // Placeholders are numbered across rows: row 0 takes $1 to $21, row 1 $22 to $42,
            // because they are written before appendParams adds that row's 21 values.
            sql += (col == 0 ? "$" : ", $") + std::to_string(params.size() + 1 + col);
        }
        sql += ")";
        appendParams(params, station, fileId, records[row]);
    }
    // A record the server already holds under the same origin is skipped, so a resent batch
    // neither fails nor makes copies.
    sql += " ON CONFLICT (origin_station, origin_file, origin_id) DO NOTHING";
    server.exec(sql, params);
}

std::optional<Grant> reserve(pg::Connection& server, const ops::SerialRange& range,
                             std::uint32_t from, std::uint32_t count, bool restart,
                             std::uint32_t block, std::uint64_t floor, std::string& error) {
    const std::string increment = std::to_string(range.increment);
    server.exec("BEGIN");
    // Gives a new range a row with pointer 0; an existing row is left as it is, for the lock below
    // to guard.
    server.exec(
        "INSERT INTO serial_ranges (key, increment, next) VALUES ($1, $2, 0) "
        "ON CONFLICT (key) DO NOTHING",
        {range.key, increment});
    // The row lock makes every other station's reservation of this range wait until this
    // transaction ends: no two read the same pointer.
    const auto row =
        server.exec("SELECT next FROM serial_ranges WHERE key = $1 FOR UPDATE", {range.key});
    // The row exists at this point, inserted above or earlier, so row 0 is there.
    const std::uint64_t pointer = std::stoull(row.text(0, 0));
    // floor lifts the pointer to numbers the station handed out alone. Example: server pointer 40,
    // floor 90: without restart the grant starts at 90 or later.
    const auto g = grant(range, std::max(pointer, floor), from, count, restart, block, error);
    if (!g) {
        // On a refusal nothing is written and the row lock is released.
        server.exec("ROLLBACK");
        return std::nullopt;
    }
    // next takes the grant's pointer, which is never below the pointer read; increment takes the
    // range's current one.
    server.exec("UPDATE serial_ranges SET increment = $2, next = $3 WHERE key = $1",
                {range.key, increment, std::to_string(g->pointer)});
    server.exec("COMMIT");
    return g;
}

// Scans byte by byte: a valid sequence is copied whole, and a byte that cannot start one is
// replaced and skipped alone, so a bad byte costs one character and the scan resumes at the next
// byte.
std::string validUtf8(std::string_view text) {
    constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Every ASCII byte except NUL passes; NUL falls through with length 0 and is replaced.
        if (c >= 0x01 && c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // The sequence's length and the smallest code point it may carry (no overlong forms).
        const std::size_t length = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
        const std::uint32_t least = length == 4 ? 0x10000 : length == 3 ? 0x800 : 0x80;
        // Bytes from 0xF5 up were given length 3 above and are refused here; a sequence cut short
        // by the end of the text is refused too.
        bool valid = length != 0 && c < 0xF5 && i + length <= text.size();
        std::uint32_t code = length == 4 ? c & 0x07u : length == 3 ? c & 0x0Fu : c & 0x1Fu;
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            code = code << 6 | (next & 0x3Fu);
        }
        // Refuses overlong forms, values past U+10FFFF and UTF-16 surrogates. Example: E0 80 80
        // decodes to 0, below 0x800, and is replaced.
        valid = valid && code >= least && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
        if (valid) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            out += kReplacement;
            // Only the lead byte is skipped; its continuation bytes then fail as lead bytes and
            // are replaced one by one.
            ++i;
        }
    }
    return out;
}

}  // namespace gf::records::server
