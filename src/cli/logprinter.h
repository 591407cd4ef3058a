// Prints the station's information log as it grows (to nowhere when `out` is null).
#pragma once

#include <algorithm>
#include <cstdio>

#include "app/model.h"
#include "app/station.h"

namespace gf::cli {

class LogPrinter : public StationObserver {
  public:
    LogPrinter(const Station& station, std::FILE* out) : station_(station), out_(out) {}

    void stationChanged(unsigned changes) override {
        if ((changes & ChangeLog) != 0) {
            flush();
        }
    }
    void flush() {
        if (out_ == nullptr) {
            return;  // quiet: the result only
        }
        const InfoLog& log = station_.model().log;
        if (log.size() < printed_) {
            printed_ = 0;  // the log was cleared
        }
        for (printed_ = std::max(printed_, log.firstLine()); printed_ < log.size(); ++printed_) {
            const std::string_view line = log.at(printed_);
            std::fprintf(out_, "%.*s\n", static_cast<int>(line.size()), line.data());
        }
        std::fflush(out_);
    }

  private:
    const Station& station_;
    std::FILE* out_;
    std::size_t printed_ = 0;
};

}  // namespace gf::cli
