/*
 * Presents one image::HexView as an 18-column table model. The model pulls the view from `source_`
 * when it is built and again on each refresh, then formats one line at a time through
 * image::hexLine, caching the last row formatted. Column 0 is the address, columns 1..16 are the
 * bytes, and column 17 is the text. makeHexGrid wraps a model in a read-only QTableView with fixed
 * row and column sizes.
 */
#include "hexgrid.h"

#include <QFontDatabase>
#include <QHeaderView>
#include <algorithm>

namespace gf::gui {

HexGridModel::HexGridModel(ViewSource view, const image::ImageBuffers& image, QObject* parent)
    : QAbstractTableModel(parent), source_(std::move(view)), image_(image), view_(source_()) {}

void HexGridModel::refresh() {
    const image::HexView next = source_();
    // The cache is dropped in both branches, since the bytes may have changed even when the range
    // has not.
    cachedRow_ = -1;
    const bool sameRange = next.region == view_.region && next.firstIndex == view_.firstIndex &&
                           next.lines == view_.lines && next.firstLabel == view_.firstLabel &&
                           next.labelDigits == view_.labelDigits;
    // With an unchanged range, dataChanged keeps the scroll position and selection that a reset
    // would lose.
    if (sameRange) {
        // With zero lines, index(-1, …) would be invalid, so nothing is emitted.
        if (view_.lines > 0) {
            emit dataChanged(index(0, 0), index(rowCount() - 1, 17));
        }
        return;
    }
    beginResetModel();
    view_ = next;
    endResetModel();
}

int HexGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(view_.lines);
}

int HexGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 18;
}

const image::HexLine& HexGridModel::line(int row) const {
    if (row != cachedRow_) {
        cached_ = image::hexLine(view_, image_, static_cast<std::size_t>(row));
        cachedRow_ = row;
    }
    return cached_;
}

QVariant HexGridModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const image::HexLine& l = line(index.row());
    const int column = index.column();
    if (column == 0) {
        return QString::fromStdString(l.address);
    }
    if (column == 17) {
        // Latin-1 maps each byte of the text column to exactly one character.
        return QString::fromLatin1(l.text.data(), static_cast<qsizetype>(l.text.size()));
    }
    static const char digits[] = "0123456789abcdef";
    // Byte columns 1..16 read bytes[0..15]; a byte of 0xA7, for example, is shown as "a7".
    const std::uint8_t b = l.bytes[static_cast<std::size_t>(column - 1)];
    const char text[2] = {digits[b >> 4], digits[b & 0xF]};
    return QString::fromLatin1(text, 2);
}

QVariant HexGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 || section > 17) {
        return {};
    }
    // The header texts are built once, on the first call.
    static const std::array<std::string, 18> header = image::hexHeader();
    return QString::fromStdString(header[static_cast<std::size_t>(section)]);
}

QTableView* makeHexGrid(const char* name, HexGridModel* model, QWidget* parent) {
    auto* grid = new QTableView(parent);
    grid->setObjectName(name);
    grid->setModel(model);
    grid->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    grid->verticalHeader()->hide();
    // Rows of one height: the view then never measures 32768 rows.
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid->verticalHeader()->setDefaultSectionSize(18);
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid->horizontalHeader()->setMinimumSectionSize(10);
    // 70 pixels hold a six-digit address; the NONMAIN view's eight digits need more in most
    // fixed-pitch fonts, and a cut address is no address.
    const int addressWidth = grid->fontMetrics().horizontalAdvance("0x00000000") + 12;
    // 70 pixels is the floor; the measured width wins when the font needs more.
    grid->setColumnWidth(0, std::max(70, addressWidth));
    for (int c = 1; c <= 16; ++c) {
        grid->setColumnWidth(c, 28);
    }
    grid->setColumnWidth(17, 140);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setWordWrap(false);
    return grid;
}

}  // namespace gf::gui
