// An operator at the window's message boxes, for tests of a window outside command-line mode:
// each box is answered as it appears, OK or Abort, and what it said is kept.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>
#include <functional>

class BoxAnswerer {
  public:
    // `look` runs while each box is still open, before it is answered.
    explicit BoxAnswerer(std::function<void()> look = {}) : look_(std::move(look)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) {
                return;
            }
            texts << box->text();
            if (look_) {
                look_();
            }
            // An information box has only OK.
            QAbstractButton* answer = box->button(ok ? QMessageBox::Ok : QMessageBox::Abort);
            (answer != nullptr ? answer : box->button(QMessageBox::Ok))->click();
        });
        timer_.start(5);
    }

    QStringList texts;
    bool ok = true;

  private:
    std::function<void()> look_;
    QTimer timer_;
};
