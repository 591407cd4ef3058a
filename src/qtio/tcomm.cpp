/*
 * Lets a POSIX serial port wait on the Qt event loop: each started descriptor gets a read and a
 * write notifier that call the handler, and posted calls run later as queued events of this
 * object.
 */
#include "qtio/tcomm.h"

#include <QMetaObject>

namespace gf::qtio {

void NotifierWatch::start(int fd, posixio::FdHandler& handler) {
    // Restarting first retires the notifiers of any earlier descriptor.
    stop();
    read_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    // The handler is captured by reference, so it must outlive the notifiers or stop them first.
    connect(read_, &QSocketNotifier::activated, this, [&handler] { handler.readReady(); });
    write_ = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    // Writing is watched only once wantWrite(true) asks for it, while bytes wait in the queue.
    write_->setEnabled(false);
    connect(write_, &QSocketNotifier::activated, this, [&handler] { handler.writeReady(); });
}

void NotifierWatch::wantWrite(bool wanted) {
    if (write_ != nullptr) {
        write_->setEnabled(wanted);
    }
}

void NotifierWatch::stop() {
    for (QSocketNotifier** n : {&read_, &write_}) {
        if (*n != nullptr) {
            (*n)->setEnabled(false);
            (*n)->deleteLater();
            *n = nullptr;
        }
    }
}

void NotifierWatch::post(std::function<void()> call) {
    QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

}  // namespace gf::qtio
