#include "typing/OwnKeyGuard.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>

namespace quenlo {

OwnKeyGuard::OwnKeyGuard(QObject* parent) : QObject(parent) {
    tail_.setSingleShot(true);
    connect(&tail_, &QTimer::timeout, this, &OwnKeyGuard::Lift);
}

OwnKeyGuard::~OwnKeyGuard() {
    Lift();
}

void OwnKeyGuard::Hold() {
    tail_.stop();
    fenceKey_ = 0;
    QCoreApplication* app = QCoreApplication::instance();
    if (installed_ || !app || app->thread() != thread())
        return;
    app->installEventFilter(this);
    installed_ = true;
}

// A release without a fence does not cut short the wait for one.
void OwnKeyGuard::Release(int tailMs, int fenceKey) {
    if (!installed_)
        return;
    if (fenceKey != 0) {
        fenceKey_ = fenceKey;
        tail_.start(kFenceMs);
    } else if (fenceKey_ == 0) {
        tail_.start(tailMs);
    }
}

void OwnKeyGuard::Lift() {
    tail_.stop();
    fenceKey_ = 0;
    if (!installed_)
        return;
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
    installed_ = false;
}

// An application filter sees a key event before the window it is sent to and before any widget. The
// override is accepted, as a field that takes the key would, so that the key is not tried as a shortcut.
bool OwnKeyGuard::eventFilter(QObject*, QEvent* event) {
    switch (event->type()) {
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
        event->accept();
        return true;
    case QEvent::KeyRelease:
        event->accept();
        if (fenceKey_ != 0 && static_cast<QKeyEvent*>(event)->key() == fenceKey_)
            Lift(); // every key sent before it has arrived
        return true;
    default:
        return false;
    }
}

} // namespace quenlo
