#include "app/model.h"

#include <algorithm>

#include "base/strformat.h"

namespace gf {

void InfoLog::append(std::string_view text) {
    if (chunks_.empty() || chunks_.back().capacity() - chunks_.back().size() < text.size()) {
        chunks_.emplace_back();
        chunks_.back().reserve(std::max(kChunkSize, text.size()));
        chunkFirstLine_.push_back(offsets_.size());
    }
    std::string& chunk = chunks_.back();
    offsets_.push_back(static_cast<std::uint32_t>(chunk.size()));
    chunk.append(text);
    ++version_;
}

std::string_view InfoLog::at(std::size_t i) const {
    const auto next = std::upper_bound(chunkFirstLine_.begin(), chunkFirstLine_.end(), i);
    const std::size_t c = static_cast<std::size_t>(next - chunkFirstLine_.begin()) - 1;
    const std::string& chunk = chunks_[c];
    const std::size_t start = offsets_[i];
    const bool lastInChunk =
        next == chunkFirstLine_.end() ? i + 1 == offsets_.size() : i + 1 == *next;
    const std::size_t end = lastInChunk ? chunk.size() : offsets_[i + 1];
    return std::string_view(chunk).substr(start, end - start);
}

std::string InfoLog::text() const {
    std::string all;
    std::size_t bytes = size();
    for (const std::string& chunk : chunks_) {
        bytes += chunk.size();
    }
    all.reserve(bytes);
    for (std::size_t i = 0; i < size(); ++i) {
        all.append(at(i));
        all.push_back('\n');
    }
    return all;
}

std::vector<std::string> InfoLog::lines() const {
    std::vector<std::string> copy;
    copy.reserve(size());
    for (std::size_t i = 0; i < size(); ++i) {
        copy.emplace_back(at(i));
    }
    return copy;
}

void InfoLog::line(std::string_view text) {
    append("> " + clock_.timeText() + " " + std::string(text));
}

void InfoLog::channelLine(int channel, std::string_view text) {
    append("> " + clock_.timeText() + strformat(" C%d: ", channel + 1) + std::string(text));
    if (channel >= 0 && channel < static_cast<int>(lastChannelText_.size())) {
        lastChannelText_[static_cast<std::size_t>(channel)] = text;
    }
}

void InfoLog::plain(std::string_view text) {
    append(text);
}

void InfoLog::clear() {
    chunks_.clear();
    chunkFirstLine_.clear();
    offsets_.clear();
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
