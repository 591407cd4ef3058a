/*
 * Reads the wall clock once per text, splitting it into local calendar fields and leftover
 * milliseconds, and formats the time and date texts from them. It also derives a seed from the
 * clock and gives a sleep that resumes after signals.
 */
#include "posixio/systemclock.h"

#include <time.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

namespace gf::posixio {
namespace {

using std::chrono::system_clock;

struct LocalNow {
    std::tm fields{};
    int milliseconds = 0;
};

LocalNow localNow() {
    using namespace std::chrono;
    // Flooring to milliseconds and then to seconds keeps both parts consistent: 1234.567 s gives t
    // = 1234 and 567 milliseconds, always 0 to 999, even before the epoch.
    const auto sinceEpoch = floor<milliseconds>(system_clock::now().time_since_epoch());
    const auto wholeSeconds = floor<seconds>(sinceEpoch);
    const std::time_t t = static_cast<std::time_t>(wholeSeconds.count());
    LocalNow local;
    // localtime_r fills the caller's structure rather than a shared static one.
    localtime_r(&t, &local.fields);
    local.milliseconds = static_cast<int>((sinceEpoch - wholeSeconds).count());
    return local;
}

}  // namespace

std::string localTimeText(bool milliseconds) {
    const LocalNow now = localNow();
    char text[40];  // room for any int, as the compiler checks
    const std::tm& t = now.fields;
    if (milliseconds) {
        std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", t.tm_hour, t.tm_min, t.tm_sec,
                      now.milliseconds);
    } else {
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
    }
    return text;
}

std::string localDateText() {
    const std::tm& t = localNow().fields;
    char text[40];  // room for any int, as the compiler checks
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
    return text;
}

std::uint32_t clockSeed() {
    const auto sinceEpoch = system_clock::now().time_since_epoch();
    // Only the low 32 bits of the millisecond count survive the cast.
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count());
}

void SystemClock::pause(int milliseconds) {
    // Splits the milliseconds into seconds and nanoseconds: 1500 becomes 1 s and 500 000 000 ns.
    timespec left{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1'000'000L};
    // On EINTR nanosleep writes the unslept time back into left, so the loop sleeps only the
    // remainder; any other error ends the wait.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

}  // namespace gf::posixio
