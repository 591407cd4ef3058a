/*
 * Picks the store from the settings: an empty server gives a LocalStore on the file, any other a
 * SharedStore with the station's name.
 */
#include "records/openstore.h"

#include "records/localstore.h"
#include "records/sharedstore.h"

namespace gf::records {

std::unique_ptr<Store> openRecordStore(const StoreSettings& settings, std::string& error) {
    if (settings.server.empty()) {
        return LocalStore::open(settings.file, error);
    }
    return SharedStore::open(settings.file, settings.server, {.station = settings.station}, error);
}

}  // namespace gf::records
