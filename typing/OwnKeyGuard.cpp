#include "typing/OwnKeyGuard.h"

#include <QCoreApplication>
#include <QEvent>

namespace quenlo {

OwnKeyGuard::OwnKeyGuard(QObject* parent) : QObject(parent) {
    tail_.setSingleShot(true);
    tail_.setInterval(kTailMs);
    connect(&tail_, &QTimer::timeout, this, &OwnKeyGuard::Lift);
}

OwnKeyGuard::~OwnKeyGuard() {
    Lift();
}

void OwnKeyGuard::Hold() {
    tail_.stop();
    QCoreApplication* app = QCoreApplication::instance();
    if (installed_ || !app || app->thread() != thread())
        return;
    app->installEventFilter(this);
    installed_ = true;
}

void OwnKeyGuard::Release(int tailMs) {
    if (installed_)
        tail_.start(tailMs);
}

void OwnKeyGuard::Lift() {
    tail_.stop();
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
    case QEvent::KeyRelease:
        event->accept();
        return true;
    default:
        return false;
    }
}

} // namespace quenlo
