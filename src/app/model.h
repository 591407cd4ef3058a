// What the window shows, as plain data the station keeps current: the information log,
// the device panel, the port list, the gauge layout. The window re-reads the parts the
// station says have changed.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/clock.h"
#include "base/logsink.h"
#include "chip/options.h"

namespace gf {

// The information log (InfoMemo).
class InfoLog : public LogSink {
  public:
    explicit InfoLog(const Clock& clock) : clock_(clock) {}

    void line(std::string_view text) override;
    void channelLine(int channel, std::string_view text) override;
    void plain(std::string_view text) override;
    void clear();

    const std::vector<std::string>& lines() const { return lines_; }
    // The text of the last line written for a channel (without time and prefix).
    const std::string& lastChannelText(int channel) const;
    // Grows with every change, so a reader can tell whether to look again.
    std::uint64_t version() const { return version_; }

  private:
    const Clock& clock_;
    std::vector<std::string> lines_;
    std::array<std::string, 10> lastChannelText_;
    std::uint64_t version_ = 0;
};

// The connection box ComboBoxCOM: its list (entry i belongs to channel i) and its text.
struct PortBox {
    std::vector<std::string> items;
    std::string text = "请选择通讯口......";
};

// Gauges stand in pairs, 20 pixels apart, the last one's top at 468; the log above them
// shrinks accordingly.
struct GaugeLayout {
    int barsShown = 1;
    int firstBarTop = 468;
    int logHeight = 433;
    bool operator==(const GaugeLayout&) const = default;
};
GaugeLayout gaugeLayout(int channelCount);

// Parts of the model an observer may need to re-read.
enum Change : unsigned {
    ChangeLog = 1U << 0,
    ChangeGauges = 1U << 1,
    ChangeInfoPanel = 1U << 2,
    ChangePorts = 1U << 3,
    ChangeLayout = 1U << 4,
    ChangeLabels = 1U << 5,    // chip and file labels, MCUNameEdit, status-bar panels
    ChangeControls = 1U << 6,  // option controls, pages, commands shown
    ChangeImage = 1U << 7,     // buffer contents (hex views)
};

class StationObserver {
  public:
    virtual ~StationObserver() = default;
    // `changes` is a set of Change bits.
    virtual void stationChanged(unsigned changes) = 0;
};

struct Model {
    explicit Model(const Clock& clock) : log(clock) {}

    InfoLog log;
    std::string infoPanel;
    PortBox portBox;
    GaugeLayout layout;

    std::string mcuNameEdit = "请选择目标MCU的型号...";
    std::string labelMF;
    std::string flashLabel;
    std::string labelIF;
    std::string fileLabel;
    std::array<std::string, 3> statusPanels{"文件校验和：", "芯片校验和：", ""};
    chip::OptionControls controls;
    int activePage = 0;  // InfoMemory: 0 chip settings, 1 main, 2 info, 3 BSL
};

}  // namespace gf
