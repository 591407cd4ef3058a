#include "app/model.h"

#include "base/strformat.h"

namespace gf {

void InfoLog::line(std::string_view text) {
    lines_.push_back("> " + clock_.timeText() + " " + std::string(text));
    ++version_;
}

void InfoLog::channelLine(int channel, std::string_view text) {
    lines_.push_back("> " + clock_.timeText() + strformat(" C%d: ", channel + 1) +
                     std::string(text));
    if (channel >= 0 && channel < static_cast<int>(lastChannelText_.size())) {
        lastChannelText_[static_cast<std::size_t>(channel)] = text;
    }
    ++version_;
}

void InfoLog::plain(std::string_view text) {
    lines_.emplace_back(text);
    ++version_;
}

void InfoLog::clear() {
    lines_.clear();
    ++version_;
}

const std::string& InfoLog::lastChannelText(int channel) const {
    return lastChannelText_.at(static_cast<std::size_t>(channel));
}

GaugeLayout gaugeLayout(int channelCount) {
    GaugeLayout l;
    l.barsShown = channelCount <= 1 ? 1 : (channelCount + 1) / 2 * 2;
    l.barsShown = std::min(l.barsShown, 10);
    l.firstBarTop = 468 - 20 * (l.barsShown - 1);
    l.logHeight = l.barsShown == 1 ? 433 : 452 - 20 * l.barsShown;
    return l;
}

}  // namespace gf
