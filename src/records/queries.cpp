/*
 * Answers record and yield questions on a record file by turning a RecordFilter into one SQL
 * condition with bound values, which every query here reuses. findRecords selects whole rows in id
 * order. yieldReport runs two grouped queries, unit and OK counts per channel, then NG counts per
 * channel and status, and merges the statuses over all channels into the total line. The path
 * overloads open an existing file for the one call and turn a Failure into an error text.
 */
#include "records/queries.h"

#include <algorithm>
#include <map>
#include <variant>

#include "records/failure.h"

namespace gf::records {

namespace {

// The filter as an SQL condition and the values for its placeholders.
struct Condition {
    // Starts as the always-true "1" so each clause can follow with " AND ", and an empty filter
    // selects every row.
    std::string sql = "1";
    std::vector<std::variant<std::int64_t, std::string>> values;

    // The value is pushed in the order of its "?", so bindTo's numbering 1, 2, ... matches the
    // clauses.
    void add(const char* clause, std::variant<std::int64_t, std::string> value) {
        sql += std::string(" AND ") + clause;
        values.push_back(std::move(value));
    }
    // Placeholders are numbered from 1, so a statement using this condition must have no
    // placeholder of its own before it.
    void bindTo(sqlite::Statement& s) const {
        int i = 1;
        for (const auto& v : values) {
            std::visit([&](const auto& x) { s.bind(i++, x); }, v);
        }
    }
};

Condition condition(const RecordFilter& f) {
    Condition c;
    if (!f.since.empty()) {
        c.add("time >= ?", f.since);  // the station's time text sorts as it reads
    }
    if (f.serial) {
        // Widened to int64 so the variant takes its integer alternative, not a text.
        c.add("serial = ?", std::int64_t{*f.serial});
    }
    if (f.channel) {
        c.add("channel = ?", std::int64_t{*f.channel});
    }
    if (f.ok) {
        // Matches the 0 or 1 that RecordFile::insert writes for ok.
        c.add("ok = ?", std::int64_t{*f.ok ? 1 : 0});
    }
    return c;
}

void finish(YieldLine& line) {
    // Example: 10 units with 7 OK give ng 3 and yieldPercent 70.0; no units give 0 instead of a
    // division by zero.
    line.ng = line.units - line.ok;
    line.yieldPercent =
        line.units == 0 ? 0.0
                        : 100.0 * static_cast<double>(line.ok) / static_cast<double>(line.units);
    // Stable, so reasons with equal counts keep the order they were added in: status order for the
    // total line.
    std::stable_sort(line.reasons.begin(), line.reasons.end(),
                     [](const NgReason& a, const NgReason& b) { return a.units > b.units; });
}

// Opens the file without creating it and runs the query on it; a Failure from either becomes
// nothing with `error` set, and the file closes as the call returns.
template <typename Query>
auto openAndRun(const std::string& path, std::string& error, Query query)
    -> std::optional<decltype(query(std::declval<RecordFile&>()))> {
    try {
        RecordFile file(path, FileOptions{.create = false});
        return query(file);
    } catch (const Failure& e) {
        error = e.what();
        return std::nullopt;
    }
}

}  // namespace

std::vector<StoredRecord> findRecords(RecordFile& file, const RecordFilter& filter) {
    const Condition c = condition(filter);
    // The limit is written into the text rather than bound, so the condition's values stay the
    // only placeholders.
    std::string sql = std::string("SELECT ") + kRecordColumns + " FROM units WHERE " + c.sql +
                      " ORDER BY id" + (filter.newestFirst ? " DESC" : "");
    if (filter.limit > 0) {
        sql += " LIMIT " + std::to_string(filter.limit);
    }
    sqlite::Statement q(file.database(), sql);
    c.bindTo(q);
    std::vector<StoredRecord> rows;
    while (q.step()) {
        rows.push_back(readRecord(q));
    }
    return rows;
}

YieldReport yieldReport(RecordFile& file, const RecordFilter& filter) {
    const Condition c = condition(filter);
    YieldReport report;
    std::map<int, YieldLine> channels;

    sqlite::Statement counts(
        file.database(),
        "SELECT channel, count(*), sum(ok) FROM units WHERE " + c.sql + " GROUP BY channel");
    c.bindTo(counts);
    while (counts.step()) {
        // Keyed by channel, so the report later lists the channels in ascending order.
        YieldLine& line = channels[static_cast<int>(counts.integer(0))];
        line.channel = static_cast<int>(counts.integer(0));
        line.units = counts.integer(1);
        // sum(ok) is the OK count because ok holds only 0 or 1.
        line.ok = counts.integer(2);
        report.total.units += line.units;
        report.total.ok += line.ok;
    }

    // With max(id), SQLite takes the bare column `message` from the row holding the maximum:
    // the newest message of each group.
    sqlite::Statement reasons(file.database(),
                              "SELECT channel, status, count(*), max(id), message FROM units "
                              "WHERE " +
                                  c.sql + " AND ok = 0 GROUP BY channel, status");
    c.bindTo(reasons);
    std::map<int, std::pair<NgReason, std::int64_t>> totals;  // status: reason, newest id
    while (reasons.step()) {
        const NgReason reason{.status = static_cast<int>(reasons.integer(1)),
                              .units = reasons.integer(2),
                              .message = reasons.text(4)};
        channels[static_cast<int>(reasons.integer(0))].reasons.push_back(reason);
        // The first channel seen with a status seeds its total; later ones add their units and
        // take their message only when their newest id is higher. Example: status 5 with 2 units
        // (newest id 40) on channel 1 and 3 units (newest id 52) on channel 2 gives 5 units with
        // channel 2's message.
        auto [it, fresh] = totals.try_emplace(reason.status, reason, reasons.integer(3));
        if (!fresh) {
            it->second.first.units += reason.units;
            if (reasons.integer(3) > it->second.second) {
                it->second.first.message = reason.message;
                it->second.second = reasons.integer(3);
            }
        }
    }
    // The map is ordered by status, so the total line's reasons start in status order before
    // finish sorts them by count.
    for (auto& [status, reason] : totals) {
        report.total.reasons.push_back(reason.first);
    }
    // The total is finished on its own; each channel line is finished and then moved into the
    // report.
    finish(report.total);
    for (auto& [channel, line] : channels) {
        finish(line);
        report.channels.push_back(std::move(line));
    }
    return report;
}

std::optional<std::vector<StoredRecord>> findRecords(const std::string& path,
                                                     const RecordFilter& filter,
                                                     std::string& error) {
    return openAndRun(path, error, [&](RecordFile& f) { return findRecords(f, filter); });
}

std::optional<YieldReport> yieldReport(const std::string& path, const RecordFilter& filter,
                                       std::string& error) {
    return openAndRun(path, error, [&](RecordFile& f) { return yieldReport(f, filter); });
}

}  // namespace gf::records
