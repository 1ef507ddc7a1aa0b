#pragma once
// The Wayland keystroke sender: the queued sender over KeyDriverWayland (a virtual keyboard with a keymap
// of its own). It follows which of the tool's windows is active, the one focus fact a Wayland client has,
// so that nothing is typed while the tool itself would receive the keys.

#include "typing/KeySenderQueued.h"
#include "typing/wayland/KeyDriverWayland.h"

namespace quenlo {

class KeySenderWayland : public KeySenderQueued {
    Q_OBJECT
public:
    explicit KeySenderWayland(QObject* parent = nullptr, KeyDriverWaylandOptions options = {});

private:
    KeySenderWayland(std::shared_ptr<OwnFocus> ownFocus, QObject* parent, KeyDriverWaylandOptions options);
    void TrackFocus();

    std::shared_ptr<OwnFocus> ownFocus_;
};

} // namespace quenlo
