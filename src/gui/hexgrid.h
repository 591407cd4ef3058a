// A hex view grid: the 18 columns of a view over the image, computed a line at a time for
// the rows on screen only, so a 512 KiB main flash (32768 lines) costs nothing until shown.
#pragma once

#include <QAbstractTableModel>
#include <QTableView>
#include <functional>

#include "image/buffers.h"
#include "image/hexview.h"

namespace gf::gui {

class HexGridModel : public QAbstractTableModel {
  public:
    using ViewSource = std::function<image::HexView()>;
    HexGridModel(ViewSource view, const image::ImageBuffers& image, QObject* parent = nullptr);

    // The image or the view's range changed. The same range only repaints; a new range
    // resets the rows.
    void refresh();
    const image::HexView& view() const { return view_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  private:
    const image::HexLine& line(int row) const;

    ViewSource source_;
    const image::ImageBuffers& image_;
    image::HexView view_;
    // The painter asks for 18 cells of a row in turn: the row is formatted once.
    mutable int cachedRow_ = -1;
    mutable image::HexLine cached_;
};

// The grid widget with its column widths (address 70, text 140) and a fixed-pitch font.
QTableView* makeHexGrid(const char* name, HexGridModel* model, QWidget* parent);

}  // namespace gf::gui
