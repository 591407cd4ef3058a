// The operator at the window: message boxes. Unattended (command-line mode), what would be a
// box goes to the information log, so that a calling program is never blocked.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <functional>

#include "base/logsink.h"
#include "base/operator.h"
#include "qtext.h"

namespace gf::gui {

class GuiOperator : public Operator {
  public:
    // `showPending` brings the window up to date with the station before a box is shown.
    void attach(QWidget* parent, LogSink& log, std::function<void()> showPending) {
        parent_ = parent;
        log_ = &log;
        showPending_ = std::move(showPending);
    }
    void setUnattended(bool on) { unattended_ = on; }

    void information(std::string_view text) override {
        if (unattended_) {
            note(text);
        } else {
            showPending();
            QMessageBox::information(parent_, QApplication::applicationName(), toQ(text));
        }
    }
    bool confirm(std::string_view text) override {
        if (unattended_) {
            note(text);
            return true;
        }
        showPending();
        return QMessageBox::question(parent_, QApplication::applicationName(), toQ(text),
                                     QMessageBox::Ok | QMessageBox::Abort) == QMessageBox::Ok;
    }
    void warning(std::string_view text) override {
        if (unattended_) {
            note(text);
        } else {
            showPending();
            QMessageBox::warning(parent_, QApplication::applicationName(), toQ(text));
        }
    }
    void beep() override { QApplication::beep(); }

  private:
    void showPending() {
        if (showPending_) {
            showPending_();
        }
    }
    void note(std::string_view text) {
        if (log_ != nullptr) {
            log_->line(text);
        }
    }
    QWidget* parent_ = nullptr;
    LogSink* log_ = nullptr;
    std::function<void()> showPending_;
    bool unattended_ = false;
};

}  // namespace gf::gui
