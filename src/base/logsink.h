// Where every layer writes its lines for the information log. The station's log adds the
// time; lower layers only say what happened.
#pragma once

#include <string_view>

namespace gf {

class LogSink {
  public:
    virtual ~LogSink() = default;
    // "> " + time + " " + text.
    virtual void line(std::string_view text) = 0;
    // "> " + time + " C%d: " + text, with channel 0..9 shown as C1..C10.
    virtual void channelLine(int channel, std::string_view text) = 0;
    // A line added as it is (separators, dumps, empty lines).
    virtual void plain(std::string_view text) = 0;
};

}  // namespace gf
