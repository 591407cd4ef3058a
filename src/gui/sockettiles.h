// The sockets at a glance: one tile per channel under the pages, naming the channel and its
// port, saying its verdict in words and colour, and its unit counts and yield, with the
// totals beside them. A view only: the verdict and the counts come from the core.
#pragma once

#include <QLabel>
#include <QWidget>
#include <array>
#include <string>

#include "ops/channels.h"

namespace gf::gui {

class SocketTiles : public QWidget {
  public:
    static constexpr int kHeight = 56;

    explicit SocketTiles(QWidget* parent);

    // Re-reads every channel; `ports` are the channels' port names ("" for none).
    void show(const ops::Channels& channels, const std::array<std::string, ops::kChannels>& ports);

  private:
    struct Tile {
        QWidget* frame = nullptr;
        QLabel* title = nullptr;
        QLabel* verdict = nullptr;
        QLabel* counts = nullptr;
        int state = -1;  // the state whose colours the verdict shows
    };
    std::array<Tile, ops::kChannels> tiles_{};
    QLabel* total_ = nullptr;
};

}  // namespace gf::gui
