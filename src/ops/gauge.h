// The progress bar of one channel, as plain data the window draws.
#pragma once

#include <algorithm>

namespace gf::ops {

enum class GaugeColour { Blue, Red };

class Gauge {
  public:
    int position() const { return position_; }
    int maximum() const { return maximum_; }
    GaugeColour colour() const { return colour_; }
    bool enabled() const { return enabled_; }
    bool shown() const { return shown_; }

    // The position always stays within 0..maximum.
    void setPosition(int p) { position_ = std::clamp(p, 0, maximum_); }
    void setMaximum(int m) {
        maximum_ = std::max(m, 0);
        position_ = std::min(position_, maximum_);
    }
    void setColour(GaugeColour c) { colour_ = c; }
    void setEnabled(bool e) { enabled_ = e; }
    void setShown(bool s) { shown_ = s; }

  private:
    int position_ = 0;
    int maximum_ = 100;
    GaugeColour colour_ = GaugeColour::Blue;
    bool enabled_ = true;
    bool shown_ = false;
};

}  // namespace gf::ops
