// The station's texts are UTF-8; the widgets take QString.
#pragma once

#include <QString>
#include <string_view>

namespace gf::gui {

inline QString toQ(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace gf::gui
