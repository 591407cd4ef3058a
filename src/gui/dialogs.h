// The window's dialogs: chip selection, the two edit dialogs of the information view, the
// read-address dialog and the log settings. Each shows what the station holds and hands the
// operator's answer back; none of them decides anything itself.
#pragma once

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <functional>
#include <optional>
#include <string>

#include "store/logcfg.h"

namespace gf::gui {

// TCHipSelectForm: series and chips of the catalogue; OK (or a double click) chooses the name
// in EditSelChip with the selected list position and the series' family code. The name
// follows the highlighted chip and may then be typed over; a blank name chooses nothing, and
// Cancel chooses nothing either.
class TCHipSelectForm : public QDialog {
  public:
    using Choose = std::function<void(const std::string& name, int position, std::uint8_t family)>;
    TCHipSelectForm(QWidget* parent, Choose choose);

    void FormShow();
    void ListBoxSeriesClick();
    void ListBoxChipsClick();
    void BitBtnOKClick();

    QListWidget* series() const { return listBoxSeries_; }
    QListWidget* chips() const { return listBoxChips_; }
    QLineEdit* selected() const { return editSelChip_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    bool blank() const;

    Choose choose_;
    QListWidget* listBoxSeries_;
    QListWidget* listBoxChips_;
    QLineEdit* editSelChip_;
};

// TEditFormH ("&Edit One Byte") and TEditForm ("&Fill with string"): one text, titled "数据编辑".
class EditForm : public QDialog {
  public:
    EditForm(QWidget* parent, const char* name, const char* prompt, const char* fieldName,
             int maxLength);
    // Shows `text` in the field with all but its first `kept` characters selected, so that
    // typing replaces only those; the entered text on OK, nothing on Cancel.
    std::optional<std::string> ask(const QString& text, int kept = 0);
    QLineEdit* field() const { return field_; }

  private:
    QLineEdit* field_;
};

// TSetAddressForm: the start address text and the length (16..1024, step 16).
class TSetAddressForm : public QDialog {
  public:
    TSetAddressForm(QWidget* parent, std::uint32_t address, std::uint16_t length);
    QLineEdit* address() const { return editAddr_; }
    QSpinBox* length() const { return spinEditRD_; }

  private:
    QLineEdit* editAddr_;
    QSpinBox* spinEditRD_;
};

// TLogCfgForm: shows and edits the station's log dialog data; `closed` runs however the
// dialog closes (the settings are saved then).
class TLogCfgForm : public QDialog {
  public:
    TLogCfgForm(QWidget* parent, store::LogDialog& data, std::function<void()> shown,
                std::function<void()> closed, std::function<void(const std::string&)> tell);

    void OKClick();
    QButtonGroup* naming() const { return radioGrpCreat_; }
    QLineEdit* fileName() const { return editLogName_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

  private:
    void showData();

    store::LogDialog& data_;
    std::function<void()> shown_;
    std::function<void()> closed_;
    std::function<void(const std::string&)> tell_;
    QCheckBox* checkBoxLog_;
    QButtonGroup* radioGrpCreat_;
    QButtonGroup* radioGrpMod_;
    QWidget* creatBox_;
    QWidget* modBox_;
    QLineEdit* editLogName_;
    QPushButton* speedButtonOP_;
};

}  // namespace gf::gui
