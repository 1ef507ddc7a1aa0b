#pragma once
// The platform half of a keystroke sender: the few operations a backend (X11, Windows) must offer. A
// driver runs on one thread only; the queued sender (KeySenderQueued) owns one driver for queries on the
// window's thread and one on its worker thread. Free of Qt so that backends without Qt can implement it.

#include "typing/KeyAction.h"

#include <atomic>
#include <string>

namespace quenlo {

// Ok, or failed with a message a user can read (UTF-8).
struct DriverResult {
    bool ok = true;
    std::string message;

    static DriverResult Ok() { return {}; }
    static DriverResult Failed(std::string message) { return {false, std::move(message)}; }
};

class KeyDriver {
public:
    virtual ~KeyDriver() = default;

    // Whether keys can be sent at all from this session.
    virtual DriverResult Available() = 0;
    // The characters among chars that no key and no other means can type, in their order.
    virtual std::u32string Untypable(const std::u32string& chars) = 0;
    // Before the countdown of a run that will type chars, while the user has yet to put the focus into the
    // form: sets up what a target takes a while to take in, ahead of the first key.
    virtual DriverResult PrepareRun(const std::u32string&) { return DriverResult::Ok(); }
    // Starts a run that will type chars: plan them and set up whatever they need before the first key.
    virtual DriverResult BeginRun(const std::u32string& chars) = 0;
    // Types one sequence in order. Checks cancel between keys; a key begun is always released.
    virtual DriverResult Type(const KeyActions& actions, const std::atomic<bool>& cancel) = 0;
    // Ends the run: once the target has had time to read the last key (waiting at most waitMs), puts the
    // keyboard mapping and the lock state back as they were before BeginRun.
    virtual void EndRun(int waitMs) = 0;
    // The top-level window that has the keyboard focus, or 0.
    virtual WindowId FocusedWindow() = 0;
    // Whether window belongs to this process.
    virtual bool OwnedByThisProcess(WindowId window) = 0;
    // After a run stopped while a window of this tool was active, where keys already sent may still be
    // on their way to it (a desktop that passes each key through an input method): presses and releases
    // a key that types nothing and returns its Qt key code, so that the window can tell when the last of
    // them has arrived (keys arrive in the order sent). 0 where none is needed.
    virtual int Fence() { return 0; }
};

} // namespace quenlo
