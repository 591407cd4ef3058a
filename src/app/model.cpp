/*
 * Stores InfoLog's lines in append-only chunks with an offset per line. Lines past the kept count
 * are dropped through the spill hook, and repeated lines are folded into count lines; the file
 * also sizes the gauge layout. append is the one path that stores text: line, channelLine and
 * plain first settle the open runs of repeats, then append stores, trims and spills. Line numbers
 * count from the last clear, so at() maps a number to its chunk through chunkFirstLine_ and to its
 * bytes through offsets_.
 */
#include "app/model.h"

#include <algorithm>

#include "base/strformat.h"

namespace gf {

void InfoLog::append(std::string_view text) {
    // A new chunk starts when the current one lacks room, so a chunk never reallocates and the
    // views returned by at() stay valid. A line longer than kChunkSize gets a chunk of its own
    // size.
    if (chunks_.empty() || chunks_.back().capacity() - chunks_.back().size() < text.size()) {
        chunks_.emplace_back();
        chunks_.back().reserve(std::max(kChunkSize, text.size()));
        // size() before the new offset is pushed is the number the new line receives.
        chunkFirstLine_.push_back(size());
    }
    std::string& chunk = chunks_.back();
    offsets_.push_back(static_cast<std::uint32_t>(chunk.size()));
    chunk.append(text);
    ++version_;
    while (offsets_.size() > keptLines_) {
        dropOldest();
    }
    deliverSpill();
}

void InfoLog::dropOldest() {
    if (spill_) {
        // The line is copied, not viewed, because its chunk may be freed just below.
        spilled_.emplace_back(at(firstLine_));
    }
    offsets_.pop_front();
    ++firstLine_;
    while (chunkFirstLine_.size() > 1 && chunkFirstLine_[1] <= firstLine_) {
        chunks_.pop_front();
        chunkFirstLine_.pop_front();
    }
}

// The hook may itself write to the log (a failed write of the run log is reported there);
// lines dropped meanwhile queue behind the one being delivered, so the order holds.
void InfoLog::deliverSpill() {
    if (delivering_) {
        return;
    }
    delivering_ = true;
    // The loop uses an index and moves each line into a local, because the hook may add to
    // spilled_ and reallocate it. delivering_ makes the nested call return early, and this loop
    // then reaches the added lines.
    for (std::size_t i = 0; i < spilled_.size(); ++i) {
        const std::string line = std::move(spilled_[i]);
        if (spill_) {
            spill_(line);
        }
    }
    spilled_.clear();
    delivering_ = false;
}

std::string_view InfoLog::at(std::size_t i) const {
    if (i < firstLine_ || i >= size()) {
        return {};
    }
    const std::size_t k = i - firstLine_;
    const auto next = std::upper_bound(chunkFirstLine_.begin(), chunkFirstLine_.end(), i);
    const std::size_t c = static_cast<std::size_t>(next - chunkFirstLine_.begin()) - 1;
    const std::string& chunk = chunks_[c];
    const std::size_t start = offsets_[k];
    const bool lastInChunk =
        next == chunkFirstLine_.end() ? k + 1 == offsets_.size() : i + 1 == *next;
    const std::size_t end = lastInChunk ? chunk.size() : offsets_[k + 1];
    return std::string_view(chunk).substr(start, end - start);
}

std::string InfoLog::text() const {
    std::string all;
    // One line end per held line plus the stored text. Count lines are not included in this size.
    std::size_t bytes = offsets_.size();
    for (const std::string& chunk : chunks_) {
        bytes += chunk.size();
    }
    all.reserve(bytes);
    for (std::size_t i = firstLine_; i < size(); ++i) {
        all.append(at(i));
        all.push_back('\n');
    }
    for (std::size_t run = 0; run < runs_.size(); ++run) {
        if (runs_[run].repeats > 0) {
            all.append(countLine(run));
            all.push_back('\n');
        }
    }
    return all;
}

std::vector<std::string> InfoLog::lines() const {
    std::vector<std::string> copy;
    copy.reserve(offsets_.size());
    for (std::size_t i = firstLine_; i < size(); ++i) {
        copy.emplace_back(at(i));
    }
    return copy;
}

bool InfoLog::repeated(std::size_t run, std::string_view text) {
    Run& r = runs_[run];
    // Only an open run with the same text counts. The time of the latest repeat is kept for the
    // count line.
    if (!r.open || r.text != text) {
        return false;
    }
    ++r.repeats;
    r.lastTime = clock_.timeText();
    return true;
}

std::string InfoLog::countLine(std::size_t run) const {
    const Run& r = runs_[run];
    // Example: channel run 2 with 3 repeats gives "> 10:00:05 C3: last line repeated 3 more
    // times"; the station run has no C prefix.
    const std::string source = run == kStationRun ? " " : strformat(" C%zu: ", run + 1);
    return "> " + r.lastTime + source +
           strformat("last line repeated %zu more time%s", r.repeats, r.repeats == 1 ? "" : "s");
}

void InfoLog::closeRun(std::size_t run) {
    if (runs_[run].repeats > 0) {
        append(countLine(run));
    }
    runs_[run] = Run{};
}

void InfoLog::line(std::string_view text) {
    if (repeated(kStationRun, text)) {
        return;
    }
    // The waiting count line is written before the new line, so it follows the line it counts.
    closeRun(kStationRun);
    append("> " + clock_.timeText() + " " + std::string(text));
    runs_[kStationRun] = Run{std::string(text), 0, {}, true};
}

void InfoLog::channelLine(int channel, std::string_view text) {
    // Channels outside 0..9 are still written, but they are never counted as repeats nor
    // remembered.
    const bool known = channel >= 0 && channel < static_cast<int>(lastChannelText_.size());
    const auto run = static_cast<std::size_t>(channel);
    if (known && repeated(run, text)) {
        return;
    }
    // The station's run is closed as well, so its count line is not written after unrelated
    // channel lines.
    closeRun(kStationRun);
    if (known) {
        closeRun(run);
    }
    append("> " + clock_.timeText() + strformat(" C%d: ", channel + 1) + std::string(text));
    if (known) {
        runs_[run] = Run{std::string(text), 0, {}, true};
        lastChannelText_[run] = text;
    }
}

void InfoLog::plain(std::string_view text) {
    // A plain line ends the station's run without starting a new one.
    closeRun(kStationRun);
    append(text);
}

void InfoLog::flushRepeats() {
    closeRun(kStationRun);
    // Channel runs stay open with their counts reset to zero. A channel still repeating after the
    // flush starts a new count.
    for (std::size_t run = 0; run < kStationRun; ++run) {
        if (runs_[run].repeats > 0) {
            append(countLine(run));
            runs_[run].repeats = 0;
        }
    }
}

void InfoLog::clear() {
    chunks_.clear();
    chunkFirstLine_.clear();
    offsets_.clear();
    firstLine_ = 0;
    runs_ = {};
    ++version_;
}

const std::string& InfoLog::lastChannelText(int channel) const {
    return lastChannelText_.at(static_cast<std::size_t>(channel));
}

GaugeLayout gaugeLayout(int channelCount) {
    GaugeLayout l;
    // Example: 3 channels round up to 4 bars, the top at 468 - 60 = 408 and the log 452 - 80 = 372
    // high. 0 or 1 channel gives one bar at 468 with a 433-pixel log. More than 10 channels are
    // capped at 10.
    l.barsShown = channelCount <= 1 ? 1 : (channelCount + 1) / 2 * 2;
    l.barsShown = std::min(l.barsShown, 10);
    l.firstBarTop = 468 - 20 * (l.barsShown - 1);
    l.logHeight = l.barsShown == 1 ? 433 : 452 - 20 * l.barsShown;
    return l;
}

}  // namespace gf
