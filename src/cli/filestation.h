// The station of the file commands (chip, load, convert, project): files and chip maps
// only, so no port is opened, no timer ticks and the loop is never run.
#pragma once

#include "posixio/pollloop.h"
#include "posixio/programfolder.h"
#include "posixio/stationdriver.h"
#include "posixio/stationhost.h"

namespace gf::cli {

class FileStation {
  public:
    explicit FileStation(Operator& op)
        : host_(ports_, op, StationSetup{posixio::programFolder(), posixio::programFolder()}) {}
    Station& station() { return host_.station(); }

  private:
    posixio::PollLoop idle_;
    posixio::PollPortFactory ports_{idle_};
    posixio::StationHost host_;
};

}  // namespace gf::cli
