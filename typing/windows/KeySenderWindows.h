#pragma once
// The Windows keystroke sender: the queued sender over KeyDriverWindows (SendInput with Unicode input).

#include "typing/KeySenderQueued.h"
#include "typing/windows/KeyDriverWindows.h"

namespace quenlo {

class KeySenderWindows : public KeySenderQueued {
    Q_OBJECT
public:
    explicit KeySenderWindows(QObject* parent = nullptr)
        : KeySenderQueued(
              QStringLiteral("windows"), [] { return std::make_unique<KeyDriverWindows>(); }, parent) {}
};

} // namespace quenlo
