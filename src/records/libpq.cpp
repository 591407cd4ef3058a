#include "records/libpq.h"

#include <dlfcn.h>

#include <utility>

#include "records/failure.h"

namespace gf::records::pg {

namespace {

// The soname, not libpq.so: that link comes only with the development package.
std::string& libraryFile() {
    static std::string file = "libpq.so.5";
    return file;
}

struct Loaded {
    LibPq functions{};
    std::string error;  // empty once every function was found
};

std::string dlReason() {
    const char* reason = ::dlerror();
    return reason ? reason : "unknown reason";
}

struct Resolver {
    void* handle;
    std::string missing;  // the first symbol's failure

    template <typename Function>
    void operator()(Function& slot, const char* name) {
        slot = reinterpret_cast<Function>(::dlsym(handle, name));
        if (!slot && missing.empty()) {
            missing = dlReason();
        }
    }
};

Loaded load(const std::string& file) {
    Loaded loaded;
    const auto failed = [&](const std::string& reason) {
        loaded.error = "the PostgreSQL client library " + file + " could not be loaded: " + reason +
                       "; install libpq5";
        return loaded;
    };
    // RTLD_NOW: a broken installation fails here, not in the middle of a statement. Never
    // closed: libpq and the TLS library it loads keep process-wide state until exit.
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        return failed(dlReason());
    }
    Resolver resolve{handle, {}};
    LibPq& f = loaded.functions;
// The member and the symbol are one name written once: no member can get another's function.
#define GF_RESOLVE(name) resolve(f.name, #name)
    GF_RESOLVE(PQclear);
    GF_RESOLVE(PQconnectPoll);
    GF_RESOLVE(PQconnectStartParams);
    GF_RESOLVE(PQconninfoFree);
    GF_RESOLVE(PQconninfoParse);
    GF_RESOLVE(PQconsumeInput);
    GF_RESOLVE(PQerrorMessage);
    GF_RESOLVE(PQfinish);
    GF_RESOLVE(PQflush);
    GF_RESOLVE(PQfreemem);
    GF_RESOLVE(PQgetResult);
    GF_RESOLVE(PQgetisnull);
    GF_RESOLVE(PQgetvalue);
    GF_RESOLVE(PQisBusy);
    GF_RESOLVE(PQntuples);
    GF_RESOLVE(PQresultErrorMessage);
    GF_RESOLVE(PQresultStatus);
    GF_RESOLVE(PQsendQuery);
    GF_RESOLVE(PQsendQueryParams);
    GF_RESOLVE(PQsetNoticeProcessor);
    GF_RESOLVE(PQsetnonblocking);
    GF_RESOLVE(PQsocket);
    GF_RESOLVE(PQstatus);
#undef GF_RESOLVE
    if (!resolve.missing.empty()) {
        ::dlclose(handle);
        return failed(resolve.missing);
    }
    return loaded;
}

}  // namespace

const LibPq& libpq() {
    // The language makes the first caller load it and any other wait for that.
    static const Loaded loaded = load(libraryFile());
    if (!loaded.error.empty()) {
        throw Failure(loaded.error);
    }
    return loaded.functions;
}

void setLibPqFileForTesting(std::string file) {
    libraryFile() = std::move(file);
}

}  // namespace gf::records::pg
