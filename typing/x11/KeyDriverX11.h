#pragma once
// Typing on X11: XTest key events on the server's XKB keymap. Each character is typed with its own key,
// group and level where the layout has one (never a dead key); every other character gets a spare
// keycode of its own, mapped once before the first key and restored at the end of the run, after the
// target has read the last key. The window thread's toolkit hears of no keymap change while a run
// lasts, so it never rereads the keymap mid-row. Caps Lock is released for the run, also when the user
// turns it on during the run, and set again afterwards; a modifier held by the user makes typing wait.
// Pacing follows the target: where it answers _NET_WM_PING, keys go out in chunks, each sent once the
// target has read the one before; otherwise at a fixed pace.

#include "typing/KeyDriver.h"
#include "typing/x11/KeymapPlanner.h"

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>

using Display = struct _XDisplay;
struct xcb_connection_t;
struct xkb_context;
struct xkb_keymap;

namespace quenlo {

struct KeyDriverX11Options {
    int modifierWaitMs = 5000;    // longest wait for the user to release a held modifier
    int chunkSize = 32;           // keys between two pings of the target
    int pongWaitMs = 3000;        // longest wait for the target to answer a ping
    int settleMs = 300;           // time given to a target without ping support before the keymap changes
    int noPingCharDelayUs = 2000; // pace for targets without ping support
    int spareCapacity = 0;        // spare keycodes used at most (0: all); a few make a new mapping every few keys
    // The window thread's connection (the toolkit's), told of no keymap change while a run lasts; or 0.
    xcb_connection_t* windowConnection = nullptr;
};

class KeyDriverX11 : public KeyDriver {
public:
    explicit KeyDriverX11(KeyDriverX11Options options = {});
    ~KeyDriverX11() override;

    DriverResult Available() override;
    std::u32string Untypable(const std::u32string& chars) override;
    DriverResult BeginRun(const std::u32string& chars) override;
    DriverResult Type(const KeyActions& actions, const std::atomic<bool>& cancel) override;
    void EndRun(int waitMs) override;
    WindowId FocusedWindow() override;
    bool OwnedByThisProcess(WindowId window) override;

private:
    struct Target {
        WindowId window = 0;
        bool answersPing = false;
    };

    DriverResult Connect();
    DriverResult LoadKeymap();
    DriverResult RefreshPlan();
    void LimitSparePool();
    std::optional<KeyChoice> LayoutChoice(char32_t cp) const;
    Target CurrentTarget();
    DriverResult EnsureSpares(const KeyActions& actions, size_t from);
    DriverResult MapSpares(const std::u32string& chars);
    void WriteSpareKeys(const std::set<std::uint32_t>& keycodes);
    void AnnounceKeymap();
    // Before each key: waits while the user holds a modifier, and releases Caps Lock.
    DriverResult WaitForReleasedModifiers(const std::atomic<bool>& cancel);
    void ReleaseCapsLock(unsigned lockedMods);
    DriverResult TypeSequence(const KeyActions& actions, const std::atomic<bool>& cancel);
    DriverResult TypeOne(const KeyActions& actions, size_t index);
    void PressChoice(const KeyChoice& choice);
    void Pace();
    void Ping();
    bool WaitForPong(std::uint64_t serial, int timeoutMs);
    void Barrier(int waitMs);
    unsigned long ClientWindowOf(unsigned long window);
    bool HasProperty(unsigned long window, unsigned long atom);

    KeyDriverX11Options options_;
    Display* display_ = nullptr;
    std::string connectError_;
    xkb_context* context_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    std::int32_t deviceId_ = -1;
    std::unique_ptr<KeymapPlanner> planner_;
    std::uint32_t currentGroup_ = 0;
    unsigned long atomWmProtocols_ = 0, atomPing_ = 0, atomActive_ = 0, atomPid_ = 0, atomWmState_ = 0;

    // Run state.
    bool runActive_ = false;
    bool capsReleased_ = false;
    std::string keymapAtStart_; // as text, to tell whether the layout changed during the run
    std::uint32_t savedGroup_ = 0;
    std::uint32_t lockedGroup_ = 0;
    std::vector<std::uint32_t> sparePool_;       // keycodes free for our use this run
    std::map<char32_t, std::uint32_t> spareOf_;  // character -> spare keycode mapped for it
    std::map<std::uint32_t, char32_t> spareUse_; // spare keycode -> character
    std::set<std::uint32_t> touched_;            // every keycode mapped this run, restored at its end
    Target target_;
    std::uint64_t nextSerial_ = 1;
    std::deque<std::uint64_t> pingsInFlight_;
    std::uint64_t lastPong_ = 0;
    int keysSincePing_ = 0;
    const std::atomic<bool>* cancel_ = nullptr; // set while a sequence is typed
};

} // namespace quenlo
