#pragma once
// Typing through the desktop's RemoteDesktop portal (GNOME, KDE Plasma): each character goes out as
// the legacy keysym xkb_utf32_to_keysym gives, pressed and released, each call awaited, since calls
// not awaited reach the target out of order. The compositor presses the key the active layout group has
// for it, adding Shift and AltGr itself, and drops a keysym the group lacks without an error: the
// sender checks every row against KeyboardLayout first, so Untypable has nothing to add. The session is
// PortalSession's; a driver only sends on it. When a run ends or is cancelled every modifier is let go by key code
// (KWin can keep one held inside after keys that came out of order).
//
// As on other Wayland desktops, the one focus fact is whether a window of the tool is active (OwnFocus):
// nothing is sent while one is.

#include "typing/KeyDriver.h"
#include "typing/portal/PortalSession.h"
#include "typing/wayland/KeyDriverWayland.h"

#include <memory>
#include <optional>

namespace quenlo {

class KeyDriverPortal : public KeyDriver {
public:
    KeyDriverPortal(std::shared_ptr<const PortalHandle> session, std::shared_ptr<const OwnFocus> ownFocus);

    DriverResult Available() override;
    std::u32string Untypable(const std::u32string& chars) override;
    DriverResult BeginRun(const std::u32string& chars) override;
    DriverResult Type(const KeyActions& actions, const std::atomic<bool>& cancel) override;
    void EndRun(int waitMs) override;
    WindowId FocusedWindow() override;
    bool OwnedByThisProcess(WindowId window) override;
    int Fence() override;

private:
    DriverResult Notify(const char* method, int key, bool pressed);

    std::shared_ptr<const PortalHandle> session_;
    std::shared_ptr<const OwnFocus> ownFocus_;
    QString path_; // the session of the run
    std::optional<uint> portalVersion_;
};

} // namespace quenlo
