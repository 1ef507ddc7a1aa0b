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
//
// Where the desktop can drop modifiers (ModifierLoss), a row that needs them runs in step with the
// target: GNOME hands a key that its input method gave back with the modifiers held when it is
// delivered, so each key waits until the focused field shows the one before, and a character that
// needs Shift or AltGr goes out by key code with those keys held by key code around it. The field is
// read through AT-SPI (FieldReader); one that cannot be read stops the run, before any key where it is
// the first.

#include "platform/FieldReader.h"
#include "typing/KeyDriver.h"
#include "typing/portal/KeyboardLayout.h"
#include "typing/portal/PortalSession.h"
#include "typing/wayland/KeyDriverWayland.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace quenlo {

// How the next run types the characters that need a modifier: set on the window's thread before the
// run (KeySenderPortal::Prepare), read by the worker as the run begins.
class StepPlan {
public:
    struct Plan {
        bool inStep = false;                             // each key waits until the field shows the one before
        std::unordered_map<char32_t, KeyStroke> strokes; // the row's characters that need a modifier
    };
    void Set(Plan plan);
    Plan Get() const;

private:
    mutable std::mutex mutex_;
    Plan plan_;
};

class KeyDriverPortal : public KeyDriver {
public:
    using ReaderFactory = std::function<std::unique_ptr<FieldReader>()>;

    KeyDriverPortal(std::shared_ptr<const PortalHandle> session, std::shared_ptr<const OwnFocus> ownFocus,
                    std::shared_ptr<const StepPlan> plan = nullptr, ReaderFactory makeReader = CreateFieldReader);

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
    DriverResult Press(const KeyAction& action);
    DriverResult BeginInStep();
    DriverResult HoldModifiers(const std::vector<int>& modifiers);
    DriverResult AwaitShown();
    void ReleaseHeld();

    std::shared_ptr<const PortalHandle> session_;
    std::shared_ptr<const OwnFocus> ownFocus_;
    std::shared_ptr<const StepPlan> plan_;
    ReaderFactory makeReader_;
    QString path_; // the session of the run
    std::optional<uint> portalVersion_;
    // The run's, where it goes in step.
    StepPlan::Plan run_;
    std::unique_ptr<FieldReader> reader_; // made on the worker's thread, which reads with it
    FieldReading shown_;                  // the field once the last key had arrived
    std::vector<int> held_;               // modifier keys held by key code
};

} // namespace quenlo
