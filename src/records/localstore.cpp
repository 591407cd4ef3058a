/*
 * Turns every Failure thrown by the record file into text. open and reserve put it in error and
 * return nothing, add returns it, and release drops it; exceptions of any other type pass through.
 */
#include "records/localstore.h"

#include "records/failure.h"

namespace gf::records {

std::unique_ptr<LocalStore> LocalStore::open(const std::string& path, std::string& error,
                                             const FileOptions& options) {
    try {
        // A Failure from the RecordFile constructor means no store is made.
        return std::unique_ptr<LocalStore>(
            new LocalStore(std::make_unique<RecordFile>(path, options)));
    } catch (const Failure& e) {
        error = e.what();
        return nullptr;
    }
}

std::string LocalStore::add(const ops::UnitRecord& record) {
    try {
        file_->insert(record);
        // An empty text means the record was stored.
        return {};
    } catch (const Failure& e) {
        return e.what();
    }
}

std::optional<std::uint32_t> LocalStore::reserve(const ops::SerialRange& range, std::uint32_t from,
                                                 std::uint32_t count, bool restart,
                                                 std::string& error) {
    try {
        return file_->reserve(range, from, count, restart, error);
    } catch (const Failure& e) {
        error = e.what();
        return std::nullopt;
    }
}

void LocalStore::release(const ops::SerialRange& range, std::uint64_t reservedEnd,
                         std::uint64_t firstUnused) {
    try {
        file_->release(range, reservedEnd, firstUnused);
    } catch (const Failure&) {
    }
}

}  // namespace gf::records
