// records and yield: what the station's record file says about the units it programmed.
#include <charconv>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "base/strformat.h"
#include "commands.h"
#include "jsonout.h"
#include "posixio/programfolder.h"
#include "records/queries.h"

namespace gf::cli {

namespace {

// A time as the records hold it, or its leading part: "2026-12-13", "2026-12-13 07:46"; a
// 'T' may stand for the space.
std::optional<std::string> sinceText(std::string text) {
    // In the template, each 'd' position needs an ASCII digit and every other position must match
    // its character exactly.
    static constexpr std::string_view shape = "dddd-dd-dd dd:dd:dd";
    // Only a 'T' at index 10 is replaced, so "2026-12-13T07:46" becomes "2026-12-13 07:46" before
    // matching.
    if (text.size() > 10 && text[10] == 'T') {
        text[10] = ' ';
    }
    // From 4 characters (a year) up to the full 19 of the template. Any prefix in that range is
    // checked position by position: "2026-12-13 07" passes, "2026/12" fails at index 4, and a
    // trailing "2026-" also passes.
    if (text.size() < 4 || text.size() > shape.size()) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (shape[i] == 'd' ? !digit : text[i] != shape[i]) {
            return std::nullopt;
        }
    }
    // The returned text carries the space in place of a 'T', as the filter will use it.
    return text;
}

// Any 32-bit number, decimal or after 0x, as `records --json` prints them.
std::optional<std::uint32_t> serialNumber(const std::string& text) {
    // Hexadecimal needs at least one character after "0x". A bare "0x" is read as decimal and then
    // rejected at the 'x'.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* begin = text.data() + (hex ? 2 : 0);
    const char* end = text.data() + text.size();
    // Parsing into 64 bits lets values above 32 bits be caught instead of wrapping. For example,
    // "0x100000000" gives 4294967296, which is rejected.
    std::uint64_t value = 0;
    const auto [stop, ec] = std::from_chars(begin, end, value, hex ? 16 : 10);
    // This rejects an empty input, a sign or other non-digit start, trailing text such as "12a",
    // and anything above 0xFFFFFFFF.
    if (begin == end || ec != std::errc() || stop != end || value > 0xFFFFFFFFULL) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// Each rejected option prints its reason here and returns nullopt; both callers then exit with
// `kExitSetup`. Channel and limit are copied as the parser checked them, and `ok` stays unset when
// `--result` is absent.
std::optional<records::RecordFilter> filterOf(const RecordsOptions& o) {
    records::RecordFilter f;
    if (!o.since.empty()) {
        const auto since = sinceText(o.since);
        if (!since) {
            std::fprintf(stderr,
                         "gangflash-cli: --since '%s': give a time as yyyy-MM-dd HH:mm:ss or "
                         "its leading part (2026-12-13, 2026-12-13 07:46)\n",
                         o.since.c_str());
            return std::nullopt;
        }
        f.since = *since;
    }
    f.channel = o.channel;
    if (o.result) {
        f.ok = *o.result == "ok";
    }
    if (o.serial) {
        const auto number = serialNumber(*o.serial);
        if (!number) {
            std::fprintf(stderr,
                         "gangflash-cli: '%s' is not a serial number (decimal, or hexadecimal "
                         "after 0x)\n",
                         o.serial->c_str());
            return std::nullopt;
        }
        f.serial = number;
    }
    f.limit = o.limit;
    return f;
}

// A CSV field: quoted when it holds a separator, a quote or a line end.
std::string csvField(const std::string& text) {
    // Text with none of comma, quote, CR or LF is written as is. Otherwise it is wrapped in quotes
    // with each quote doubled, so a"b becomes "a""b".
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    std::string out = "\"";
    for (const char c : text) {
        out += c;
        if (c == '"') {
            out += '"';
        }
    }
    return out + "\"";
}

// An empty string means no serial. A high word is printed before the low one, 8 zero-padded hex
// digits each, so high 1 and low 2 give 0x0000000100000002.
std::string serialText(const ops::UnitRecord& r) {
    if (!r.serial) {
        return {};
    }
    return r.serialHigh ? strformat("0x%.8x%.8x", *r.serialHigh, *r.serial)
                        : strformat("0x%.8x", *r.serial);
}

}  // namespace

// Without `--records`, the file is records.sqlite in the program folder.
std::filesystem::path recordsPath(const std::optional<std::filesystem::path>& named) {
    return named.value_or(posixio::programFolder() / "records.sqlite");
}

int listRecords(const RecordsOptions& options) {
    const auto filter = filterOf(options);
    if (!filter) {
        return kExitSetup;
    }
    std::string error;
    const auto found = records::findRecords(recordsPath(options.recordsFile), *filter, error);
    if (!found) {
        std::fprintf(stderr, "gangflash-cli: %s\n", error.c_str());
        return kExitSetup;
    }
    // The header names must stay in the same order as the `fields` array built for each record
    // below.
    const char* columns[] = {"time",    "station",     "job",      "job_checksum",
                             "chip",    "image_crc32", "channel",  "port",
                             "box",     "serial",      "result",   "status",
                             "message", "lot",         "operator", "source"};
    if (options.common.json) {
        nlohmann::json list = nlohmann::json::array();
        for (const records::StoredRecord& s : *found) {
            const ops::UnitRecord& r = s.record;
            // JSON gives the serial as a plain number, or null when absent. `serial_high` appears
            // only alongside a serial, unlike the hex text used in CSV and plain output.
            nlohmann::json j{{"id", s.id},
                             {"time", r.time},
                             {"stored_utc", s.storedUtc},
                             {"station", r.station},
                             {"job", r.job},
                             {"job_checksum", r.jobChecksum},
                             {"chip", r.chip},
                             {"image_crc32", r.imageCrc32},
                             {"channel", r.channel},
                             {"port", r.port},
                             {"box", r.box},
                             {"serial", nullptr},
                             {"result", r.ok ? "ok" : "ng"},
                             {"status", r.status},
                             {"message", r.message},
                             {"lot", r.lot},
                             {"operator", r.operatorName},
                             {"source", records::sourceName(r.source)}};
            if (r.serial) {
                j["serial"] = *r.serial;
                if (r.serialHigh) {
                    j["serial_high"] = *r.serialHigh;
                }
            }
            list.push_back(std::move(j));
        }
        printJson({{"records", list}});
        return kExitOk;
    }
    // The header line is printed only in CSV mode.
    if (options.csv) {
        std::string header;
        for (const char* c : columns) {
            header += header.empty() ? c : std::string(",") + c;
        }
        std::printf("%s\n", header.c_str());
    }
    for (const records::StoredRecord& s : *found) {
        const ops::UnitRecord& r = s.record;
        const std::string fields[] = {r.time,
                                      r.station,
                                      r.job,
                                      strformat("0x%.8x", r.jobChecksum),
                                      r.chip,
                                      strformat("0x%.8x", r.imageCrc32),
                                      std::to_string(r.channel),
                                      r.port,
                                      r.box,
                                      serialText(r),
                                      r.ok ? "ok" : "ng",
                                      std::to_string(r.status),
                                      r.message,
                                      r.lot,
                                      r.operatorName,
                                      records::sourceName(r.source)};
        std::string line;
        // The fields are joined only in CSV mode. Plain mode replaces the line with a shorter one
        // built from fewer fields.
        for (const std::string& f : fields) {
            if (options.csv) {
                line += (line.empty() ? "" : ",") + csvField(f);
            }
        }
        if (!options.csv) {
            // A missing serial shows as "-". For example: "<time> C3 <port> - NG <job> <message>".
            line = strformat("%s C%d %s %s %s %s %s", r.time.c_str(), r.channel, r.port.c_str(),
                             serialText(r).empty() ? "-" : serialText(r).c_str(),
                             r.ok ? "OK" : "NG", r.job.c_str(), r.message.c_str());
        }
        std::printf("%s\n", line.c_str());
    }
    return kExitOk;
}

int showYield(const RecordsOptions& options) {
    const auto filter = filterOf(options);
    if (!filter) {
        return kExitSetup;
    }
    std::string error;
    const auto report = records::yieldReport(recordsPath(options.recordsFile), *filter, error);
    if (!report) {
        std::fprintf(stderr, "gangflash-cli: %s\n", error.c_str());
        return kExitSetup;
    }
    // One lambda serves both the total and each channel, so their JSON shapes are identical.
    const auto json = [](const records::YieldLine& l) {
        nlohmann::json reasons = nlohmann::json::array();
        for (const records::NgReason& r : l.reasons) {
            reasons.push_back({{"status", r.status}, {"units", r.units}, {"message", r.message}});
        }
        return nlohmann::json{
            {"channel", l.channel}, {"units", l.units},        {"ok", l.ok},
            {"ng", l.ng},           {"yield", l.yieldPercent}, {"ng_reasons", reasons}};
    };
    if (options.common.json) {
        nlohmann::json channels = nlohmann::json::array();
        for (const records::YieldLine& l : report->channels) {
            channels.push_back(json(l));
        }
        printJson({{"total", json(report->total)}, {"channels", channels}});
        return kExitOk;
    }
    // A line with channel 0 is labelled "total"; otherwise the label is C followed by the channel
    // number. Channels print first and the total last, each followed by its NG reasons.
    const auto print = [](const records::YieldLine& l) {
        std::printf("%-6s %8lld units %8lld OK %8lld NG %6.2f%%\n",
                    l.channel == 0 ? "total" : strformat("C%d", l.channel).c_str(),
                    static_cast<long long>(l.units), static_cast<long long>(l.ok),
                    static_cast<long long>(l.ng), l.yieldPercent);
        for (const records::NgReason& r : l.reasons) {
            std::printf("         NG %lld x status %d: %s\n", static_cast<long long>(r.units),
                        r.status, r.message.c_str());
        }
    };
    for (const records::YieldLine& l : report->channels) {
        print(l);
    }
    print(report->total);
    return kExitOk;
}

}  // namespace gf::cli
