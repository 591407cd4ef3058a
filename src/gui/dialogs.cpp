/*
 * Builds the window's small dialogs from Qt widgets and gives each widget a fixed object name. The
 * chip dialog runs in a chain. FormShow fills the series list from the catalogue, a series click
 * refills the chip list, and a chip click copies that chip's name into the line edit. OK then
 * hands the name, the chip row and the series' family to the `choose_` callback. EditForm::ask
 * runs modally and returns the typed text. TLogCfgForm holds a store::LogDialog by reference: each
 * operator action is written into that object and the widgets are then repainted from it.
 */
#include "dialogs.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

#include "chip/catalogue.h"
#include "qtext.h"

namespace gf::gui {

namespace {

QLabel* namedLabel(const char* name, const char* text, QWidget* parent) {
    auto* l = new QLabel(QString::fromUtf8(text), parent);
    l->setObjectName(name);
    return l;
}

// OK and Cancel with the names the forms give them.
QDialogButtonBox* okCancel(QDialog* dialog, const char* okName, const char* cancelName) {
    // Only `rejected` is connected here; each caller connects `accepted` itself, because the chip
    // form must run BitBtnOKClick before it accepts.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(okName);
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(cancelName);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

// `group` is an out parameter; buttons get ids 0, 1, … in the order of `items`, so the second item
// has id 1, the id that showData and the idClicked handlers use as the stored index.
QGroupBox* radioGroup(const char* name, const char* title, std::initializer_list<const char*> items,
                      QButtonGroup*& group, QWidget* parent) {
    auto* box = new QGroupBox(QString::fromUtf8(title), parent);
    box->setObjectName(name);
    auto* layout = new QVBoxLayout(box);
    group = new QButtonGroup(box);
    int i = 0;
    for (const char* item : items) {
        auto* button = new QRadioButton(QString::fromUtf8(item), box);
        group->addButton(button, i++);
        layout->addWidget(button);
    }
    return box;
}

}  // namespace

TCHipSelectForm::TCHipSelectForm(QWidget* parent, Choose choose)
    : QDialog(parent), choose_(std::move(choose)) {
    setObjectName("TCHipSelectForm");
    setWindowTitle("MSP430xx Chip Selection Dialog");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(namedLabel("LabelSeries", "Chip Series Select:   ", this));
    listBoxSeries_ = new QListWidget(this);
    listBoxSeries_->setObjectName("ListBoxSeries");
    layout->addWidget(listBoxSeries_);
    layout->addWidget(namedLabel("LabelChips", "Chip Type Select:   ", this));
    listBoxChips_ = new QListWidget(this);
    listBoxChips_->setObjectName("ListBoxChips");
    layout->addWidget(listBoxChips_);
    layout->addWidget(namedLabel("LabelSelected", "Chip Selected: ", this));
    editSelChip_ = new QLineEdit(this);
    editSelChip_->setObjectName("EditSelChip");
    layout->addWidget(editSelChip_);
    auto* buttons = okCancel(this, "BitBtnOK", "BitBtnCancel");
    layout->addWidget(buttons);
    setFixedSize(360, 520);
    // Clicking the row that is already current emits no currentRowChanged, so itemClicked runs the
    // refill as well; either way the chip list restarts on its first row and a typed-over name is
    // replaced.
    connect(listBoxSeries_, &QListWidget::itemClicked, this, [this] { ListBoxSeriesClick(); });
    connect(listBoxSeries_, &QListWidget::currentRowChanged, this,
            [this] { ListBoxSeriesClick(); });
    // The name follows the highlighted chip however it moved (mouse, arrow keys, typing its
    // first letters): OK must never pair one chip's name with another row's variant code.
    connect(listBoxChips_, &QListWidget::currentRowChanged, this, [this] { ListBoxChipsClick(); });
    connect(listBoxChips_, &QListWidget::itemClicked, this, [this] { ListBoxChipsClick(); });
    // A blank name is no chip: it would give a nameless chip without memory.
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    // The text is trimmed first, so a name of only spaces counts as blank and keeps OK disabled.
    connect(editSelChip_, &QLineEdit::textChanged, this, [this, ok] { ok->setEnabled(!blank()); });
    // A double click chooses without closing: the dialog stays open and may choose again.
    connect(listBoxChips_, &QListWidget::itemDoubleClicked, this, [this] { BitBtnOKClick(); });
    // The choice is made before accept(), while the lists still hold the selection; the dialog
    // closes even when BitBtnOKClick's guard returned without choosing.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        BitBtnOKClick();
        accept();
    });
}

// The lists are rebuilt every time the dialog opens, so it always starts on the first series and
// that series' first chip.
void TCHipSelectForm::showEvent(QShowEvent* event) {
    FormShow();
    QDialog::showEvent(event);
}

// Every series is offered, DRV91 and MSPM0 included: without them a job for those chips could
// only come from a project file made elsewhere.
void TCHipSelectForm::FormShow() {
    // The blocker silences currentRowChanged during clear, addItem and setCurrentRow, so the chip
    // list is filled once, by the explicit call below, rather than once per inserted row.
    const QSignalBlocker quiet(listBoxSeries_);
    listBoxSeries_->clear();
    for (const chip::Series& s : chip::catalogue()) {
        listBoxSeries_->addItem(toQ(s.caption));
    }
    listBoxSeries_->setCurrentRow(0);
    ListBoxSeriesClick();
}

void TCHipSelectForm::ListBoxSeriesClick() {
    const int row = listBoxSeries_->currentRow();
    const auto series = chip::catalogue();
    // A row of -1 (an empty list, or none current) or one past the catalogue leaves the chip list
    // as it is.
    if (row < 0 || static_cast<std::size_t>(row) >= series.size()) {
        return;
    }
    listBoxChips_->clear();
    for (std::string_view name : series[static_cast<std::size_t>(row)].names) {
        listBoxChips_->addItem(toQ(name));
    }
    // On an empty chip list setCurrentRow(0) leaves no current item, and ListBoxChipsClick then
    // clears the name. The explicit call only copies the current item's text, so running it after
    // the signal has already done so changes nothing.
    listBoxChips_->setCurrentRow(0);
    ListBoxChipsClick();
}

// With no chip highlighted (the list being refilled) the name is cleared, so that a series
// without chips cannot keep the previous series' name.
void TCHipSelectForm::ListBoxChipsClick() {
    const QListWidgetItem* item = listBoxChips_->currentItem();
    editSelChip_->setText(item != nullptr ? item->text() : QString());
}

bool TCHipSelectForm::blank() const {
    return editSelChip_->text().trimmed().isEmpty();
}

// All three checks must pass: a valid series row, a chip row, and a non-blank name. The position
// is the chip row in the series' list, even when the name was typed over.
void TCHipSelectForm::BitBtnOKClick() {
    const int row = listBoxSeries_->currentRow();
    const auto series = chip::catalogue();
    if (row < 0 || static_cast<std::size_t>(row) >= series.size() ||
        listBoxChips_->currentRow() < 0 || blank()) {
        return;
    }
    choose_(editSelChip_->text().toStdString(), listBoxChips_->currentRow(),
            series[static_cast<std::size_t>(row)].family);
}

EditForm::EditForm(QWidget* parent, const char* name, const char* prompt, const char* fieldName,
                   int maxLength)
    : QDialog(parent) {
    setObjectName(name);
    setWindowTitle(QString::fromUtf8("数据编辑"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QString::fromUtf8(prompt), this));
    field_ = new QLineEdit(this);
    field_->setObjectName(fieldName);
    // The callers pass 4 for the one-byte field and 16 for the string field; setText in ask is cut
    // to this length too.
    field_->setMaxLength(maxLength);
    layout->addWidget(field_);
    auto* buttons = okCancel(this, "BitBtnOK", "BitBtnCancel");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}

std::optional<std::string> EditForm::ask(const QString& text, int kept) {
    field_->setText(text);
    // The selection runs from `kept` to the end. For example, "0x3f" with kept 2 gives from 2 and
    // length 2, selecting "3f". "0x" with kept 2 gives length 0, which leaves the cursor after the
    // prefix.
    const int from = std::min(kept, static_cast<int>(text.size()));
    field_->setSelection(from, static_cast<int>(text.size()) - from);
    field_->setFocus();
    // Cancel, Escape or the frame's close all return nothing; the field keeps its text until the
    // next ask overwrites it.
    if (exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return field_->text().toStdString();
}

TSetAddressForm::TSetAddressForm(QWidget* parent, std::uint32_t address, std::uint16_t length)
    : QDialog(parent) {
    setObjectName("TSetAddressForm");
    setWindowTitle("Specify Read Address");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QString::fromUtf8("设置需要读取的首地址：  "), this));
    // The address is shown as eight hex digits, for example 0x1000 as "0x00001000"; the text is
    // parsed by the caller, not here.
    editAddr_ = new QLineEdit(QString::asprintf("0x%08x", address), this);
    editAddr_->setObjectName("EditAddr");
    layout->addWidget(editAddr_);
    layout->addWidget(new QLabel(QString::fromUtf8("设置需要读取的数据长度：  "), this));
    spinEditRD_ = new QSpinBox(this);
    spinEditRD_->setObjectName("SpinEditRD");
    spinEditRD_->setRange(16, 1024);
    spinEditRD_->setSingleStep(16);
    // setValue comes after setRange, so a stored length outside 16..1024 is clamped to the nearer
    // end. The step only moves the arrows, so a value between steps, such as 20, can still be
    // typed.
    spinEditRD_->setValue(length);
    layout->addWidget(spinEditRD_);
    auto* buttons = okCancel(this, "BitBtnOK", "BitBtnCancel");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}

// `data` is held by reference and must outlive the form.
TLogCfgForm::TLogCfgForm(QWidget* parent, store::LogDialog& data, std::function<void()> shown,
                         std::function<void()> closed, std::function<void(const std::string&)> tell)
    : QDialog(parent),
      data_(data),
      shown_(std::move(shown)),
      closed_(std::move(closed)),
      tell_(std::move(tell)) {
    setObjectName("TLogCfgForm");
    setWindowTitle("Config Log File.");
    auto* layout = new QVBoxLayout(this);
    checkBoxLog_ = new QCheckBox(QString::fromUtf8("生成Log文件"), this);
    checkBoxLog_->setObjectName("CheckBoxLog");
    layout->addWidget(checkBoxLog_);
    creatBox_ = radioGroup("RadioGrpCreat", "Log文件生成方式",
                           {"系统自动生成Logo文件", "客户指定Log文件"}, radioGrpCreat_, this);
    layout->addWidget(creatBox_);
    modBox_ = radioGroup("RadioGrpMod", "客户Log文件配置",
                         {"生成新的文件", "覆盖原文件", "追加到原文件尾部"}, radioGrpMod_, this);
    layout->addWidget(modBox_);
    layout->addWidget(new QLabel(QString::fromUtf8("指定Log文件名：   "), this));
    auto* row = new QHBoxLayout;
    editLogName_ = new QLineEdit(this);
    editLogName_->setObjectName("EditLogName");
    row->addWidget(editLogName_);
    speedButtonOP_ = new QPushButton(QString::fromUtf8("浏览"), this);
    speedButtonOP_->setObjectName("SpeedButtonOP");
    row->addWidget(speedButtonOP_);
    layout->addLayout(row);
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("OK");
    layout->addWidget(ok);

    // Only `clicked`, `idClicked` and `textEdited` are connected: they fire on operator input and
    // not on the programmatic setChecked and setText in showData, so repainting never writes back
    // into the data.
    connect(checkBoxLog_, &QCheckBox::clicked, this, [this](bool on) {
        data_.clickEnabled(on);
        // A repaint follows because the data object may change which groups are enabled.
        showData();
    });
    connect(radioGrpCreat_, &QButtonGroup::idClicked, this, [this](int naming) {
        data_.clickNaming(naming);
        showData();
    });
    connect(radioGrpMod_, &QButtonGroup::idClicked, this,
            [this](int mode) { data_.settings.writeMode = mode; });
    connect(editLogName_, &QLineEdit::textEdited, this,
            [this](const QString& text) { data_.settings.fileName = text.toStdString(); });
    connect(speedButtonOP_, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(
            this, QString(), QString(), "All Log Files(*.Log,*.Txt)(*.log *.Txt)");
        // An empty path means the file dialog was cancelled; the stored name is then left
        // unchanged.
        if (!path.isEmpty()) {
            data_.settings.fileName = path.toStdString();
            showData();
        }
    });
    connect(ok, &QPushButton::clicked, this, [this] { OKClick(); });
}

void TLogCfgForm::showEvent(QShowEvent* event) {
    // `shown_` runs first, so the data is prepared before showData reads it.
    shown_();
    showData();
    QDialog::showEvent(event);
}

void TLogCfgForm::showData() {
    checkBoxLog_->setChecked(data_.settings.enabled);
    creatBox_->setEnabled(data_.namingEnabled);
    // The stored index selects the button by the id radioGroup gave it.
    radioGrpCreat_->button(data_.settings.naming)->setChecked(true);
    modBox_->setEnabled(data_.writeModeEnabled);
    radioGrpMod_->button(data_.settings.writeMode)->setChecked(true);
    editLogName_->setEnabled(data_.fileNameEnabled);
    speedButtonOP_->setEnabled(data_.fileNameEnabled);
    editLogName_->setText(QString::fromStdString(data_.settings.fileName));
}

void TLogCfgForm::OKClick() {
    // An empty string accepts; any other text is the reason shown through `tell_`, and the dialog
    // stays open with the focus on the file name.
    const std::string refusal = data_.ok();
    if (!refusal.empty()) {
        tell_(refusal);
        editLogName_->setFocus();
        return;
    }
    accept();
}

// However the dialog closes, its settings take effect and are saved.
void TLogCfgForm::done(int result) {
    // accept, reject, Escape and the frame's close button all end in done(), and `closed_` runs
    // before exec() returns to the caller.
    closed_();
    QDialog::done(result);
}

}  // namespace gf::gui
