#pragma once
// The X11 keystroke sender: the queued sender over KeyDriverX11 (XTest on the XKB keymap).

#include "typing/KeySenderQueued.h"
#include "typing/x11/KeyDriverX11.h"

namespace quenlo {

class KeySenderX11 : public KeySenderQueued {
    Q_OBJECT
public:
    // Unless options name one, the window thread's connection is the application's own X connection.
    explicit KeySenderX11(QObject* parent = nullptr, KeyDriverX11Options options = {});
};

} // namespace quenlo
