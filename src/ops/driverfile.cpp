#include "ops/driverfile.h"

#include <algorithm>
#include <cstring>

#include "base/bytes.h"
#include "base/checks.h"
#include "base/fileio.h"
#include "base/strformat.h"
#include "ops/operation.h"

namespace gf::ops {

namespace {

constexpr char kMagic[] = "OBFLSDRV";

// The five routine entries: where each sits in the file, the operations whose requests carry
// it, and how the messages name it.
struct RoutineEntry {
    std::size_t at;
    std::uint8_t operation;
    const char* name;
};
constexpr std::array<RoutineEntry, 5> kEntries{{
    {32, OP_BLANK_CHECK, "blank check"},
    {36, OP_VERIFY_MAIN, "verify"},
    {40, OP_ERASE, "erase"},
    {44, OP_PROGRAM_MAIN, "program"},
    {48, OP_WRITE_CONFIG, "NONMAIN write"},
}};

const RoutineEntry* entryOf(std::uint8_t operation) {
    // Information programming shares the main programming routine.
    const std::uint8_t op = operation == OP_PROGRAM_INFO ? OP_PROGRAM_MAIN : operation;
    for (const auto& e : kEntries) {
        if (e.operation == op) {
            return &e;
        }
    }
    return nullptr;
}

}  // namespace

std::size_t routineRoom(std::uint8_t operation) {
    const RoutineEntry* e = entryOf(operation);
    if (e == nullptr) {
        return 0;
    }
    // Where the request forms put the routine: after record and vector bytes; after record,
    // image block and 32 spare bytes; or, for the NONMAIN write (whose lock-bit request puts
    // it earlier), after record, NONMAIN image and 32 spare bytes.
    std::size_t at = link::kRecordSize + link::kVectorSize;
    if (e->operation == OP_PROGRAM_MAIN) {
        at = link::kRecordSize + link::kBlockSize + 32;
    } else if (e->operation == OP_WRITE_CONFIG) {
        at = link::kRecordSize + 1024 + 32;
    }
    return link::kPacketBufferSize - link::kHeaderSize - at - link::kLinkCheckSize;
}

void DriverImage::clear() {
    buffer_.fill(0xFF);
    length_ = 0;
    valid_ = false;
}

void scrambleDriver(std::span<std::uint8_t> file) {
    if (file.size() <= 32) {
        return;
    }
    const std::size_t blocks = (file.size() - 1) / 16 + 1;
    for (std::size_t a = 0; a < blocks; ++a) {
        for (std::size_t i = 0; i < 16; ++i) {
            const std::size_t at = 32 + 16 * a + i;
            if (at >= file.size()) {
                return;
            }
            file[at] ^= static_cast<std::uint8_t>(link::kDriverMask ^ (a & 0xFF) ^ file[16 + i]);
        }
    }
}

std::vector<std::string> DriverImage::take(std::span<const std::uint8_t> file,
                                           std::string_view name) {
    clear();
    if (file.size() > buffer_.size()) {
        return {strformat("The driver file holds %zu bytes; the driver buffer takes %zu.",
                          file.size(), buffer_.size())};
    }
    std::copy(file.begin(), file.end(), buffer_.begin());
    length_ = file.size();
    // Unscrambling covers whole 16-byte blocks, as far as the buffer reaches.
    scrambleDriver(
        std::span(buffer_).first(std::min(buffer_.size(), 32 + ((length_ + 15) / 16) * 16)));
    const std::size_t data = getLe16(buffer_, 12);
    valid_ =
        length_ >= kDriverHeader && std::memcmp(buffer_.data(), kMagic, 8) == 0 &&
        length_ == data + kDriverOverhead &&
        checks::linkCheck(std::span(buffer_).subspan(kDriverHeader, data)) == getLe16(buffer_, 10);
    if (!valid_) {
        return {"Driver Data Check Error, File may be corrupted!"};
    }
    // A routine outside the file would go out as stray bytes, and one longer than its
    // request's room would leave the request unsent at the moment it is needed.
    for (const auto& e : kEntries) {
        const std::size_t offset = getLe16(buffer_, e.at);
        const std::size_t length = getLe16(buffer_, e.at + 2);
        std::string problem;
        if (length == 0) {
            continue;  // the operation's requests go without a routine
        }
        if (offset + length > length_) {
            problem = strformat(
                "the %s routine (offset %zu, %zu bytes) reaches past the end of "
                "the file (%zu bytes)",
                e.name, offset, length, length_);
        } else if (length > routineRoom(e.operation)) {
            problem = strformat("the %s routine holds %zu bytes; its request has room for %zu",
                                e.name, length, routineRoom(e.operation));
        }
        if (!problem.empty()) {
            clear();
            return {strformat("Driver file \"%.*s\": %s. The driver was not loaded.",
                              static_cast<int>(name.size()), name.data(), problem.c_str())};
        }
    }
    return {};
}

std::vector<std::string> DriverImage::load(const std::filesystem::path& programFolder,
                                           std::string_view chipName) {
    clear();
    const std::string_view prefix = chipName.substr(0, 6);
    if (prefix != "MSPM0C" && prefix != "MSPM0G" && prefix != "MSPM0L") {
        return {"Error Chip or Driver not exists!", "为发现指定的驱动文件，请确认！"};
    }
    const std::filesystem::path path = programFolder / kDriverFolder / kDriverFile;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        return {strformat("File \"%s\" is not exists, please check it!", path.string().c_str())};
    }
    std::string error;
    const auto file = readFile(path, buffer_.size() + 1, error);
    if (!file) {
        return {error};
    }
    std::vector<std::string> messages = take(*file, path.string());
    if (file->size() > buffer_.size()) {
        messages = {strformat(
            "Driver file \"%s\" is larger than the %zu-byte driver buffer and was not loaded.",
            path.string().c_str(), buffer_.size())};
    }
    return messages;
}

std::span<const std::uint8_t> DriverImage::routine(std::uint8_t operation) const {
    const RoutineEntry* e = entryOf(operation);
    if (e == nullptr) {
        return {};
    }
    const std::size_t offset = getLe16(buffer_, e->at);
    const std::size_t length = getLe16(buffer_, e->at + 2);
    // Only a corrupted file still in the buffer can get here with a routine that does not
    // fit: it gives no routine rather than stray bytes or an unsendable request.
    if (offset + length > length_ || length > routineRoom(operation)) {
        return {};
    }
    return std::span<const std::uint8_t>(buffer_).subspan(offset, length);
}

std::vector<std::uint8_t> makeDriverFile(std::span<const std::uint8_t> data,
                                         const std::array<std::array<std::uint16_t, 2>, 5>& entries,
                                         std::span<const std::uint8_t, 16> key) {
    std::vector<std::uint8_t> file(data.size() + kDriverOverhead, 0);
    std::memcpy(file.data(), kMagic, 8);
    putLe16(file, 10, checks::linkCheck(data));
    putLe16(file, 12, static_cast<std::uint16_t>(data.size()));
    std::copy(key.begin(), key.end(), file.begin() + 16);
    for (std::size_t e = 0; e < entries.size(); ++e) {
        putLe16(file, 32 + 4 * e, entries[e][0]);
        putLe16(file, 34 + 4 * e, entries[e][1]);
    }
    std::copy(data.begin(), data.end(), file.begin() + kDriverHeader);
    scrambleDriver(file);
    return file;
}

}  // namespace gf::ops
