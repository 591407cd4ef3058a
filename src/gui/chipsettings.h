// The option controls of the "Chip Setting" page: the chip group, the function group with its
// three pages, each widget bound to its control in the station's model. The widgets show
// the model; an operator's change goes to the station, whose rules decide the new states.
#pragma once

#include <QAbstractButton>
#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <array>
#include <functional>
#include <string>

#include "app/model.h"
#include "chip/options.h"

namespace gf::gui {

struct ControlChanges {
    std::function<void(chip::ControlId, bool)> checked;
    std::function<void(chip::ControlId, int)> value;
    std::function<void(chip::ControlId, std::string)> text;
};

class ChipSettings {
  public:
    // Builds the two groups on `page`; `devButton` runs the chip dialog.
    ChipSettings(QWidget* page, ControlChanges changes, std::function<void()> devButton);

    // Shows the controls and the chip labels of the model.
    void show(const Model& model);

  private:
    enum class Kind { None, Check, Radio, Spin, Combo, Group, Edit, Button };
    struct Bound {
        Kind kind = Kind::None;
        QWidget* widget = nullptr;
        QLabel* label = nullptr;  // a spin edit's caption
        QButtonGroup* items = nullptr;
    };
    static std::size_t index(chip::ControlId id) { return static_cast<std::size_t>(id); }

    void buildChipGroup(QWidget* page, std::function<void()> devButton);
    void buildFunctionGroup(QWidget* page);
    QWidget* serialPage();
    QWidget* signalPage();
    QWidget* detectPage();
    void check(chip::ControlId id, QWidget* parent, int x, int y, int width = 200);
    void radio(chip::ControlId id, QWidget* parent, int x, int y);
    void spin(chip::ControlId id, QWidget* parent, int x, int y, int minimum, int maximum, int step,
              const char* label, int labelWidth);
    void edit(chip::ControlId id, QWidget* parent, int x, int y, int maxLength, const char* label);
    void group(chip::ControlId id, QWidget* parent, QRect where,
               std::initializer_list<const char*> items, bool vertical);

    ControlChanges changes_;
    std::array<Bound, static_cast<std::size_t>(chip::ControlId::Count)> bound_{};
    QLineEdit* mcuNameEdit_ = nullptr;
    std::array<QLabel*, 3> chipLabels_{};
    bool showing_ = false;  // set while the model is shown: those changes are not the operator's
};

}  // namespace gf::gui
