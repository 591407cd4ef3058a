// Prints the station's information log as it grows.
#pragma once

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
        const auto& lines = station_.model().log.lines();
        if (lines.size() < printed_) {
            printed_ = 0;  // the log was cleared
        }
        for (; printed_ < lines.size(); ++printed_) {
            std::fprintf(out_, "%s\n", lines[printed_].c_str());
        }
        std::fflush(out_);
    }

  private:
    const Station& station_;
    std::FILE* out_;
    std::size_t printed_ = 0;
};

}  // namespace gf::cli
