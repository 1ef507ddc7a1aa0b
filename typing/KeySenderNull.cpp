/*
 * Posts RunEnded to the event loop, so that EndRun and Cancel return before a slot hears it.
 */
#include "typing/KeySenderNull.h"

#include <QMetaObject>

namespace quenlo {

KeySenderNull::KeySenderNull(QString reason, QObject* parent) : KeySender(parent), reason_(std::move(reason)) {}

void KeySenderNull::EndRun() {
    QMetaObject::invokeMethod(
        this, [this] { emit RunEnded(); }, Qt::QueuedConnection);
}

} // namespace quenlo
