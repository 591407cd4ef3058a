#include "sockettiles.h"

#include "ops/verdict.h"
#include "qtext.h"

namespace gf::gui {

namespace {

// Every text the tiles add to the window.
const char* const kTitle = "C%1 %2";
const char* const kNoPort = "no port";
const char* const kCounts = "OK %1 NG %2 %3";
const char* const kTotal = "Total %3\nOK %1 NG %2";
const char* const kNoYield = "-";
const char* const kYield = "%1%";

constexpr int kTileWidth = 82;
constexpr int kTileGap = 2;
constexpr int kLineHeight = 17;
constexpr int kTotalWidth = 78;

// The colours follow the state the core judged, never the other way round.
struct StateLook {
    ops::SocketState state;
    const char* style;
};
constexpr StateLook kLooks[] = {
    {ops::SocketState::Idle, "background:#e0e0e0;color:#404040"},
    {ops::SocketState::Busy, "background:#cfe0ff;color:#0030a0"},
    {ops::SocketState::Done, "background:#e0e8f0;color:#203040"},
    {ops::SocketState::Ok, "background:#2e8b3a;color:white;font-weight:bold"},
    {ops::SocketState::Ng, "background:#d02020;color:white;font-weight:bold"},
    {ops::SocketState::Absent, "background:#f4f4f4;color:#909090"},
};

const char* styleOf(ops::SocketState state) {
    for (const StateLook& look : kLooks) {
        if (look.state == state) {
            return look.style;
        }
    }
    return "";
}

QString yieldText(std::uint32_t ok, std::uint32_t ng) {
    const auto yield = ops::yieldPercent(ok, ng);
    return yield ? QString::fromLatin1(kYield).arg(*yield) : QString::fromLatin1(kNoYield);
}

// A port is named as the operator reads it on the box's cable label: without "/dev/".
QString shortPort(const std::string& port) {
    const QString name = toQ(port);
    return name.startsWith("/dev/") ? name.mid(5) : name;
}

QLabel* line(QWidget* parent, const QString& name, int top) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setGeometry(0, top, kTileWidth, kLineHeight);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// A text too long for its tile is cut, whole in the tooltip: a reason at its end, a port
// path at its front, which keeps the part that tells two ports apart.
void setElided(QLabel* label, const QString& text, Qt::TextElideMode mode = Qt::ElideRight) {
    const QString shown = label->fontMetrics().elidedText(text, mode, label->width());
    label->setText(shown);
    label->setToolTip(shown == text ? QString() : text);
}

}  // namespace

SocketTiles::SocketTiles(QWidget* parent) : QWidget(parent) {
    setObjectName("SocketTiles");
    for (int ch = 0; ch < ops::kChannels; ++ch) {
        Tile& t = tiles_[static_cast<std::size_t>(ch)];
        t.frame = new QWidget(this);
        t.frame->setObjectName(QString("Socket%1").arg(ch + 1));
        t.frame->setGeometry(ch * (kTileWidth + kTileGap), 2, kTileWidth, 3 * kLineHeight + 2);
        t.title = line(t.frame, QString("SocketTitle%1").arg(ch + 1), 0);
        QFont bold = t.title->font();
        bold.setBold(true);
        t.title->setFont(bold);
        t.verdict = line(t.frame, QString("SocketVerdict%1").arg(ch + 1), kLineHeight);
        t.counts = line(t.frame, QString("SocketCounts%1").arg(ch + 1), 2 * kLineHeight + 1);
        QFont small = t.counts->font();
        small.setPointSizeF(small.pointSizeF() * 0.75);
        t.counts->setFont(small);
    }
    total_ = new QLabel(this);
    total_->setObjectName("SocketTotal");
    total_->setGeometry(ops::kChannels * (kTileWidth + kTileGap), 2, kTotalWidth,
                        3 * kLineHeight + 2);
    total_->setAlignment(Qt::AlignCenter);
}

void SocketTiles::show(const ops::Channels& channels,
                       const std::array<std::string, ops::kChannels>& ports) {
    for (int ch = 0; ch < ops::kChannels; ++ch) {
        const ops::Channel& c = channels[ch];
        Tile& t = tiles_[static_cast<std::size_t>(ch)];
        // A tile for every bar the station shows, as the bars stand in pairs.
        t.frame->setVisible(c.gauge.shown());
        const std::string& port = ports[static_cast<std::size_t>(ch)];
        setElided(t.title,
                  QString::fromLatin1(kTitle).arg(ch + 1).arg(
                      port.empty() ? QString::fromLatin1(kNoPort) : shortPort(port)),
                  Qt::ElideLeft);
        const ops::SocketVerdict v = ops::socketVerdict(c);
        setElided(t.verdict, toQ(v.words));
        if (t.state != static_cast<int>(v.state)) {
            t.state = static_cast<int>(v.state);
            t.verdict->setStyleSheet(QString::fromLatin1(styleOf(v.state)));
        }
        setElided(t.counts, QString::fromLatin1(kCounts).arg(c.unitsOk).arg(c.unitsNg).arg(
                                yieldText(c.unitsOk, c.unitsNg)));
    }
    const ops::UnitTally total = ops::unitTotals(channels);
    total_->setText(
        QString::fromLatin1(kTotal).arg(total.ok).arg(total.ng).arg(yieldText(total.ok, total.ng)));
}

}  // namespace gf::gui
