// What the window shows, as plain data the station keeps current: the information log,
// the device panel, the port list, the gauge layout. The window re-reads the parts the
// station says have changed.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/clock.h"
#include "base/logsink.h"
#include "chip/options.h"

namespace gf {

// The information log (InfoMemo). A production run adds lines for days, so the text is
// kept in fixed chunks with a 4-byte offset per line, and only the newest lines are held:
// older ones go to a spill hook (the station appends them to the run log) before they are
// dropped. A box repeating itself is counted instead of flooding the log: a channel line
// equal to the channel's previous one, or a station line equal to the line just written,
// adds nothing until the run ends; then one line says how often it came again.
class InfoLog : public LogSink {
  public:
    static constexpr std::size_t kKeptLines = 20000;
    // Called with each line about to be dropped, oldest first, without a line end.
    using Spill = std::function<void(std::string_view line)>;

    explicit InfoLog(const Clock& clock, std::size_t keptLines = kKeptLines)
        : clock_(clock), keptLines_(keptLines == 0 ? 1 : keptLines) {}

    void line(std::string_view text) override;
    void channelLine(int channel, std::string_view text) override;
    void plain(std::string_view text) override;
    // Empties the log on purpose: nothing is spilled, counts of repeats are forgotten.
    void clear();
    // Without a hook the oldest lines are dropped unseen.
    void setSpill(Spill spill) { spill_ = std::move(spill); }
    // Writes the count line of every run of repeats still open (end of a job, before the
    // log is saved), so that no repeat goes uncounted.
    void flushRepeats();

    // Lines written since the last clear, the dropped ones included: line numbers stay put
    // while old lines leave, so a reader that keeps its place reads on from it.
    std::size_t size() const { return firstLine_ + offsets_.size(); }
    bool empty() const { return size() == 0; }
    // The number of the oldest line still held.
    std::size_t firstLine() const { return firstLine_; }
    // Line i, valid until the log is cleared or the line dropped; a dropped line (below
    // firstLine()) reads as empty.
    std::string_view at(std::size_t i) const;
    std::string_view back() const { return at(size() - 1); }
    // Every line held followed by a line end, and the count lines of runs of repeats still
    // open: what a log file holds.
    std::string text() const;
    // A copy of the lines held (tests, small logs).
    std::vector<std::string> lines() const;
    // The text of the last line written for a channel (without time and prefix).
    const std::string& lastChannelText(int channel) const;
    // Grows with every change, so a reader can tell whether to look again.
    std::uint64_t version() const { return version_; }

  private:
    // The lines of a run: one per channel, then the station's own lines.
    struct Run {
        std::string text;
        std::size_t repeats = 0;
        std::string lastTime;
        bool open = false;
    };
    static constexpr std::size_t kStationRun = 10;

    bool repeated(std::size_t run, std::string_view text);
    std::string countLine(std::size_t run) const;
    void closeRun(std::size_t run);
    void append(std::string_view text);
    void dropOldest();
    void deliverSpill();

    static constexpr std::size_t kChunkSize = 64 * 1024;
    const Clock& clock_;
    std::size_t keptLines_;
    Spill spill_;
    std::vector<std::string> spilled_;  // dropped, not yet handed to the hook
    bool delivering_ = false;
    std::deque<std::string> chunks_;          // each reserved once, never grown
    std::deque<std::size_t> chunkFirstLine_;  // the number of the first line of each chunk
    std::deque<std::uint32_t> offsets_;       // where each line held starts in its chunk
    std::size_t firstLine_ = 0;
    std::array<Run, kStationRun + 1> runs_;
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

// The status-bar panels with no image loaded: file checksum, chip checksum, file path.
inline const std::array<std::string, 3> kStartStatusPanels{"文件校验和：", "芯片校验和：", ""};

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
    std::array<std::string, 3> statusPanels = kStartStatusPanels;
    chip::OptionControls controls;
    int activePage = 0;  // InfoMemory: 0 chip settings, 1 main, 2 info, 3 BSL
};

}  // namespace gf
