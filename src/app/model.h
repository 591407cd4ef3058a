// What the window shows, as plain data the station keeps current: the information log,
// the device panel, the port list, the gauge layout. The window re-reads the parts the
// station says have changed.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "app/clock.h"
#include "base/logsink.h"
#include "chip/options.h"

namespace gf {

// The information log (InfoMemo). A production run adds lines for days, so the text is
// kept in fixed chunks with a 4-byte offset per line: it grows by little more than the text.
class InfoLog : public LogSink {
  public:
    explicit InfoLog(const Clock& clock) : clock_(clock) {}

    void line(std::string_view text) override;
    void channelLine(int channel, std::string_view text) override;
    void plain(std::string_view text) override;
    void clear();

    std::size_t size() const { return offsets_.size(); }
    bool empty() const { return offsets_.empty(); }
    // Line i, valid until the log is cleared.
    std::string_view at(std::size_t i) const;
    std::string_view back() const { return at(size() - 1); }
    // Every line followed by a line end: what a log file holds.
    std::string text() const;
    // A copy of the lines (tests, small logs).
    std::vector<std::string> lines() const;
    // The text of the last line written for a channel (without time and prefix).
    const std::string& lastChannelText(int channel) const;
    // Grows with every change, so a reader can tell whether to look again.
    std::uint64_t version() const { return version_; }

  private:
    void append(std::string_view text);

    static constexpr std::size_t kChunkSize = 64 * 1024;
    const Clock& clock_;
    std::vector<std::string> chunks_;          // reserved once, never moved
    std::vector<std::size_t> chunkFirstLine_;  // the first line of each chunk
    std::deque<std::uint32_t> offsets_;        // where each line starts in its chunk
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
