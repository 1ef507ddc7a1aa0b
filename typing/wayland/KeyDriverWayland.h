#pragma once
// Typing on Wayland through the virtual-keyboard protocol (zwp_virtual_keyboard_v1, offered by wlroots
// compositors: sway, Hyprland, labwc, river, Wayfire). The driver has a virtual keyboard of its own, on its
// own connection to the compositor; each run gives it a keymap that holds the characters the row needs, each
// on a key of its own without modifiers (VirtualKeymap), so the user's layout, Caps Lock and held keys do not
// matter. A keymap holds 48 characters; when the next key needs one the current keymap lacks, even
// within a cell, a new keymap holding the characters ahead goes out first. The keyboard joins the seat before
// the first run's countdown and stays until the connection ends; the user's own keyboard, a device apart, is
// never changed. Pacing: keys go out in batches, each followed by a
// round trip to the compositor and a short pause (some 3,000 keys a second at most). A batch travels to the target in
// one piece, which lets a target that stops reading for a while hold some thousands of keys in its socket before the
// compositor gives up on it; no client can see how far another has read.
//
// No Wayland client can see which window of another client has the focus. What the driver knows is
// whether one of the tool's own windows is active (OwnFocus, kept by the sender on the window's thread);
// it reports that window as focused, else 0, and stops typing as soon as one becomes active.

#include "typing/KeyDriver.h"
#include "typing/wayland/VirtualKeymap.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

struct wl_display;
struct wl_registry;
struct wl_seat;
struct zwp_virtual_keyboard_manager_v1;
struct zwp_virtual_keyboard_v1;

namespace quenlo {

// The tool's own window that is active now, 0 while none is.
struct OwnFocus {
    std::atomic<WindowId> window{0};
};

// The window of this program that the compositor has made active, 0 while none is; on the window's
// thread only. Read from the Wayland platform window itself (its keyboard enter and leave), not from
// QGuiApplication::focusWindow(), which follows a step later and which Qt 6.4 can leave on a window
// whose leave came in the same batch of events as the round trip that completes its activation.
WindowId ActiveOwnWindow();

struct KeyDriverWaylandOptions {
    int batchSize = 32;      // keys between two round trips to the compositor
    int batchPauseUs = 9000; // pause after each batch: the pace that bounds what a window of ours that
                             // becomes active can receive before the tool sees it active
    std::size_t keymapCapacity = VirtualKeymapBuilder::kCapacity; // at most kCapacity
    // On a seat that had no keyboard before ours (a touch-only device, a headless session), the time
    // clients get to take up the new keyboard before the first key.
    int newKeyboardSettleMs = 300;
};

class KeyDriverWayland : public KeyDriver {
public:
    KeyDriverWayland(std::shared_ptr<const OwnFocus> ownFocus, KeyDriverWaylandOptions options = {});
    ~KeyDriverWayland() override;
    KeyDriverWayland(const KeyDriverWayland&) = delete;
    KeyDriverWayland& operator=(const KeyDriverWayland&) = delete;

    DriverResult Available() override;
    std::u32string Untypable(const std::u32string& chars) override;
    DriverResult PrepareRun(const std::u32string& chars) override;
    DriverResult BeginRun(const std::u32string& chars) override;
    DriverResult Type(const KeyActions& actions, const std::atomic<bool>& cancel) override;
    void EndRun(int waitMs) override;
    WindowId FocusedWindow() override;
    bool OwnedByThisProcess(WindowId window) override;

    // Called by the registry and seat listeners.
    void OnGlobal(wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version);
    void OnSeatCapabilities(std::uint32_t capabilities) { seatCapabilities_ = capabilities; }

private:
    DriverResult Connect();
    void Disconnect();
    DriverResult Upload(const std::u32string& chars);
    std::u32string CharactersAhead(const KeyActions& actions, std::size_t from) const;
    DriverResult SwapKeymap(const KeyActions& actions, std::size_t from);
    DriverResult AddKeyboard();
    DriverResult WaitForSeatKeyboard();
    DriverResult Press(std::uint32_t key);
    DriverResult Flush();
    DriverResult Roundtrip();
    DriverResult Broken() const;
    std::string Compositor() const;
    std::uint32_t Now() const;

    std::shared_ptr<const OwnFocus> ownFocus_;
    KeyDriverWaylandOptions options_;
    VirtualKeymapBuilder builder_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_seat* seat_ = nullptr;
    zwp_virtual_keyboard_manager_v1* manager_ = nullptr;
    std::uint32_t seatCapabilities_ = 0;

    zwp_virtual_keyboard_v1* keyboard_ = nullptr;
    // The keymap that PrepareRun gave the keyboard, and for which characters: the run that follows keeps
    // it, so that the form does not get a keymap again just before the first key.
    std::optional<VirtualKeymap> prepared_;
    std::u32string preparedChars_;
    // Run state: the keymap is there from BeginRun to EndRun.
    std::optional<VirtualKeymap> keymap_;
    std::u32string runChars_;   // every character of the run, in order of first appearance
    std::u32string typedChars_; // those of the sequences typed so far
    int keysSinceRoundtrip_ = 0;
};

} // namespace quenlo
