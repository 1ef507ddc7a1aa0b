#pragma once
// The X11 keystroke sender: the queued sender over KeyDriverX11 (XTest on the XKB keymap).

#include "typing/KeySenderQueued.h"
#include "typing/x11/KeyDriverX11.h"

namespace quenlo {

class KeySenderX11 : public KeySenderQueued {
    Q_OBJECT
public:
    explicit KeySenderX11(QObject* parent = nullptr, KeyDriverX11Options options = {})
        : KeySenderQueued(
              QStringLiteral("x11"), [options] { return std::make_unique<KeyDriverX11>(options); }, parent) {}
};

} // namespace quenlo
