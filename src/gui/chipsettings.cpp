/*
 * Builds the chip-setting widgets on a page and records each one in bound_ at the index of its
 * control id. The helpers check, radio, spin, edit and group each create one widget, record its
 * kind and connect its operator signal to the matching callback in changes_. show writes a model
 * back into every recorded widget. While it runs, showing_ is set, so the signals raised by those
 * updates are not reported as operator changes. Ids that never got a widget stay Kind::None and
 * are skipped by show. The constructor must run before show, which dereferences mcuNameEdit_ and
 * chipLabels_.
 */
#include "chipsettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include "qtext.h"

namespace gf::gui {

using enum chip::ControlId;

namespace {

// Every label is 22 pixels high. The Qt parent owns it, so the returned pointer is only needed
// when the caller wants to change the text later.
QLabel* label(const char* text, QWidget* parent, int x, int y, int width = 120) {
    auto* l = new QLabel(QString::fromUtf8(text), parent);
    l->setGeometry(x, y, width, 22);
    return l;
}

}  // namespace

ChipSettings::ChipSettings(QWidget* page, ControlChanges changes, std::function<void()> devButton)
    : changes_(std::move(changes)) {
    buildChipGroup(page, std::move(devButton));
    buildFunctionGroup(page);
}

void ChipSettings::buildChipGroup(QWidget* page, std::function<void()> devButton) {
    auto* box = new QGroupBox(QString::fromUtf8("芯片设置"), page);
    box->setObjectName("GroupBoxChip");
    box->setGeometry(4, 0, 440, 214);
    label("MCU 型号：", box, 10, 20, 70);
    mcuNameEdit_ = new QLineEdit(box);
    mcuNameEdit_->setObjectName("MCUNameEdit");
    mcuNameEdit_->setReadOnly(true);
    mcuNameEdit_->setGeometry(80, 20, 270, 22);
    auto* dev = new QPushButton("...", box);
    dev->setObjectName("DevButton");
    dev->setGeometry(356, 20, 74, 22);
    // The lambda holds its own copy of devButton, because the parameter ends with this function.
    QObject::connect(dev, &QPushButton::clicked, box, [devButton] { devButton(); });
    label("芯片信息：", box, 10, 46, 70);
    // This order matches the order in which show fills the labels from labelMF, flashLabel and
    // labelIF. The rows are 16 pixels apart, at y = 46, 62 and 78.
    const char* names[] = {"LabelMF", "FlashLabel", "LabelIF"};
    for (std::size_t i = 0; i < chipLabels_.size(); ++i) {
        chipLabels_[i] = new QLabel(box);
        chipLabels_[i]->setObjectName(names[i]);
        chipLabels_[i]->setGeometry(80, 46 + 16 * static_cast<int>(i), 350, 16);
    }
    auto* interfaces = new QGroupBox(QString::fromUtf8("接口选择"), box);
    interfaces->setObjectName("GroupBoxIF");
    interfaces->setGeometry(10, 98, 206, 46);
    radio(RadioBtnJTAG, interfaces, 8, 18);
    radio(RadioButtonSBW, interfaces, 72, 18);
    radio(RadioBtnBSL, interfaces, 136, 18);
    // Horizontal group, so "3.3V" has id 0 and "1.8V" has id 1; the model's value picks the
    // checked one.
    group(RadioGrpVolt, box, QRect(224, 98, 206, 46), {"3.3V", "1.8V"}, false);
    check(CheckBoxFuse, box, 10, 148);
    check(ChkBoxEnInfoEP, box, 224, 148);
    check(ChkBoxEnPrtInfoEP, box, 10, 170);
    check(CheckBoxBSL, box, 224, 170);
    check(ChkBoxBSLWO, box, 10, 192);
}

void ChipSettings::buildFunctionGroup(QWidget* page) {
    auto* box = new QGroupBox(QString::fromUtf8("烧写功能配置"), page);
    box->setObjectName("GroupBoxFC");
    box->setGeometry(4, 216, 440, 200);
    auto* pages = new QTabWidget(box);
    pages->setObjectName("TabSheetX");
    pages->setGeometry(6, 18, 428, 176);
    pages->addTab(serialPage(), QString::fromUtf8("序列号设置"));
    pages->addTab(signalPage(), QString::fromUtf8("信号输出控制"));
    pages->addTab(detectPage(), QString::fromUtf8("芯片检测"));
    pages->setCurrentIndex(0);
}

QWidget* ChipSettings::serialPage() {
    auto* p = new QWidget;
    p->setObjectName("TabShtSnNum");
    check(CheckBoxSN, p, 6, 4, 136);
    check(CheckBox8B, p, 144, 4, 136);
    check(ChkBoxSNDP, p, 282, 4, 140);
    edit(SNEdit, p, 6, 30, 10, "序列号低位：");
    edit(SNEditH, p, 214, 30, 10, "序列号高位：");
    edit(GainEdit, p, 6, 56, 8, "序列号增量：");
    edit(AddrEdit, p, 214, 56, 8, "序列号地址：");
    // edit() recorded AddrEdit with no label. This adds an initially empty label below the field,
    // so show writes the control's caption into it.
    bound_[index(AddrEdit)].label = label("", p, 214, 80, 208);
    check(ChkBoxOrder, p, 6, 80, 200);
    check(ChkBoxPCSN, p, 6, 104, 200);
    check(CheckBoxCtrl, p, 214, 104, 110);
    // A label width of 0 means no caption label is made for this spin box.
    spin(SpinEditNum, p, 326, 104, 0, 999999999, 10, "", 0);
    return p;
}

QWidget* ChipSettings::signalPage() {
    auto* p = new QWidget;
    p->setObjectName("TabSheetSig");
    label("SWB TCK输出速度选择 :   ", p, 6, 4, 200);
    auto* speeds = new QComboBox(p);
    speeds->setObjectName("ComBoxSpdCLK");
    speeds->setGeometry(210, 4, 200, 22);
    for (const char* item : {"TCK速度1 － 最快", "TCK速度2 － 更快", "TCK速度2 － 较快",
                             "TCK速度3 － 快  ", "TCK速度4 － 中速", "TCK速度5 － 慢  ",
                             "TCK速度6 － 较慢", "TCK速度7 － 更慢", "TCK速度8 － 最慢"}) {
        speeds->addItem(QString::fromUtf8(item));
    }
    // The combo box has no caption label. The i >= 0 test ignores the -1 that Qt reports when the
    // selection is cleared.
    bound_[index(ComBoxSpdCLK)] = {Kind::Combo, speeds, nullptr, nullptr};
    QObject::connect(speeds, &QComboBox::currentIndexChanged, speeds, [this](int i) {
        if (!showing_ && i >= 0) {
            changes_.value(ComBoxSpdCLK, i);
        }
    });
    // The caption is placed labelWidth pixels to the left of the spin box: 210 - 200 gives x = 10.
    spin(SpinEditSDIO, p, 210, 30, 100, 10000, 100, "SWB TDIO输入输出延时（nS) :    ", 200);
    spin(SpinEditPowOn, p, 210, 56, 10, 2000, 10, "上电稳定时间(ms)：  ", 200);
    spin(SpinEditPowDw, p, 210, 82, 10, 2000, 10, "掉电稳定时间(ms)：   ", 200);
    check(CheckBoxShutPW, p, 6, 108, 260);
    check(CheckBox2, p, 6, 128, 300);
    auto* set = new QPushButton(p);
    set->setObjectName("SpdBtnCfgSET");
    set->setGeometry(300, 108, 110, 24);
    // No signal is connected for this button, so show only sets its text and state.
    bound_[index(SpdBtnCfgSET)] = {Kind::Button, set, nullptr, nullptr};
    return p;
}

QWidget* ChipSettings::detectPage() {
    auto* p = new QWidget;
    p->setObjectName("TabSheetDET");
    check(CheckBoxAut, p, 6, 4, 200);
    // The label width of 130 puts the caption at 136 - 130 = 6, level with the check boxes.
    spin(SpinEditIn, p, 136, 30, 300, 1500, 10, "", 130);
    spin(SpinEditOut, p, 136, 56, 300, 2000, 10, "", 130);
    check(ChkBoxBlkEr, p, 6, 84, 200);
    // Vertical layout: the five items get ids 0 to 4, at y = 18, 40, 62, 84 and 106.
    group(RadioGrpDSP, p, QRect(226, 0, 196, 140),
          {"文件和芯片", "芯片CRC32(TI)", "芯片ACC32", "文件CRC32(TI)", "文件ACC32"}, true);
    return p;
}

void ChipSettings::check(chip::ControlId id, QWidget* parent, int x, int y, int width) {
    auto* box = new QCheckBox(parent);
    box->setObjectName(chip::controlName(id));
    box->setGeometry(x, y, width, 22);
    bound_[index(id)] = {Kind::Check, box, nullptr, nullptr};
    // The check box reports through clicked, which Qt emits only for user interaction and not for
    // setChecked. showing_ is an extra guard on top of that.
    QObject::connect(box, &QCheckBox::clicked, box, [this, id](bool on) {
        if (!showing_) {
            changes_.checked(id, on);
        }
    });
}

// The model decides which interface is selected (a hidden or disabled one may be cleared),
// so the buttons are not exclusive by themselves.
void ChipSettings::radio(chip::ControlId id, QWidget* parent, int x, int y) {
    auto* button = new QRadioButton(parent);
    button->setObjectName(chip::controlName(id));
    button->setAutoExclusive(false);
    button->setGeometry(x, y, 64, 22);
    bound_[index(id)] = {Kind::Radio, button, nullptr, nullptr};
    QObject::connect(button, &QRadioButton::clicked, button, [this, id, button] {
        if (!showing_) {
            button->setChecked(true);  // a click never clears the selected interface
            changes_.checked(id, true);
        }
    });
}

void ChipSettings::spin(chip::ControlId id, QWidget* parent, int x, int y, int minimum, int maximum,
                        int step, const char* text, int labelWidth) {
    auto* edit = new QSpinBox(parent);
    edit->setObjectName(chip::controlName(id));
    edit->setRange(minimum, maximum);
    edit->setSingleStep(step);
    edit->setGeometry(x, y, 96, 22);
    // The caption exists only when labelWidth > 0 and sits to the left of the box; otherwise
    // Bound.label stays null.
    QLabel* caption = labelWidth > 0 ? label(text, parent, x - labelWidth, y, labelWidth) : nullptr;
    bound_[index(id)] = {Kind::Spin, edit, caption, nullptr};
    // The connection is made after setRange, so any clamping during construction is not reported.
    // valueChanged does fire for show's setValue, which showing_ filters out.
    QObject::connect(edit, &QSpinBox::valueChanged, edit, [this, id](int v) {
        if (!showing_) {
            changes_.value(id, v);
        }
    });
}

void ChipSettings::edit(chip::ControlId id, QWidget* parent, int x, int y, int maxLength,
                        const char* text) {
    // The caption is not recorded in bound_, so show never changes it. The field starts 84 pixels
    // to the right of it.
    label(text, parent, x, y, 84);
    auto* field = new QLineEdit(parent);
    field->setObjectName(chip::controlName(id));
    field->setMaxLength(maxLength);
    field->setGeometry(x + 84, y, 110, 22);
    bound_[index(id)] = {Kind::Edit, field, nullptr, nullptr};
    // The field reports through textEdited, which Qt does not emit for setText, so model updates
    // never echo back as text changes.
    QObject::connect(field, &QLineEdit::textEdited, field, [this, id](const QString& t) {
        if (!showing_) {
            changes_.text(id, t.toStdString());
        }
    });
}

void ChipSettings::group(chip::ControlId id, QWidget* parent, QRect where,
                         std::initializer_list<const char*> items, bool vertical) {
    auto* box = new QGroupBox(parent);
    box->setObjectName(chip::controlName(id));
    box->setGeometry(where);
    // A QButtonGroup is exclusive by default, and each button's id is its position in items.
    auto* buttons = new QButtonGroup(box);
    int i = 0;
    for (const char* item : items) {
        auto* button = new QRadioButton(QString::fromUtf8(item), box);
        // Horizontal items are spaced 80 pixels apart; the second item starts at x = 88.
        button->setGeometry(vertical ? QRect(8, 18 + 22 * i, where.width() - 12, 22)
                                     : QRect(8 + 80 * i, 18, 76, 22));
        buttons->addButton(button, i++);
    }
    bound_[index(id)] = {Kind::Group, box, nullptr, buttons};
    QObject::connect(buttons, &QButtonGroup::idClicked, box, [this, id](int item) {
        if (!showing_) {
            changes_.value(id, item);
        }
    });
}

void ChipSettings::show(const Model& model) {
    showing_ = true;
    // The text is replaced only when it differs, because setText on a QLineEdit resets its cursor
    // and selection.
    if (mcuNameEdit_->text() != toQ(model.mcuNameEdit)) {
        mcuNameEdit_->setText(toQ(model.mcuNameEdit));
    }
    const std::string* texts[] = {&model.labelMF, &model.flashLabel, &model.labelIF};
    for (std::size_t i = 0; i < chipLabels_.size(); ++i) {
        chipLabels_[i]->setText(toQ(*texts[i]));
    }
    for (std::size_t i = 0; i < bound_.size(); ++i) {
        const Bound& b = bound_[i];
        if (b.widget == nullptr) {
            continue;
        }
        // The model's controls are looked up by converting the array index back to a ControlId, so
        // bound_ must stay in enum order.
        const chip::Control& c = model.controls[static_cast<chip::ControlId>(i)];
        b.widget->setVisible(c.visible);
        b.widget->setEnabled(c.enabled);
        // An empty caption keeps the label's previous text rather than clearing it.
        if (b.label != nullptr && !c.caption.empty()) {
            b.label->setText(toQ(c.caption));
        }
        switch (b.kind) {
            case Kind::Check:
            case Kind::Radio:
            case Kind::Button: {
                // Check, radio and push buttons all share QAbstractButton. For a push button that
                // is not checkable, setChecked has no visible effect.
                auto* button = static_cast<QAbstractButton*>(b.widget);
                button->setChecked(c.checked);
                if (!c.caption.empty()) {
                    button->setText(toQ(c.caption));
                }
                break;
            }
            case Kind::Spin:
                // setValue clamps to the range set in spin(). For example, SpinEditPowOn given 5
                // shows 10.
                static_cast<QSpinBox*>(b.widget)->setValue(c.value);
                break;
            case Kind::Combo:
                static_cast<QComboBox*>(b.widget)->setCurrentIndex(c.value);
                break;
            case Kind::Group:
                // Unlike the other kinds, a group's title is always set, even to an empty caption.
                static_cast<QGroupBox*>(b.widget)->setTitle(toQ(c.caption));
                // button() returns null for an id with no item. For example, RadioGrpVolt given
                // value 2 keeps its current selection.
                if (QAbstractButton* item = b.items->button(c.value)) {
                    item->setChecked(true);
                }
                break;
            case Kind::Edit: {
                auto* field = static_cast<QLineEdit*>(b.widget);
                // The model echoes the operator's own edits back, so skipping an equal text keeps
                // the cursor where the operator is typing.
                if (field->text() != toQ(c.text)) {
                    field->setText(toQ(c.text));
                }
                break;
            }
            case Kind::None:
                break;
        }
    }
    showing_ = false;
}

}  // namespace gf::gui
