#pragma once
// Typing on Windows: SendInput with Unicode input (KEYEVENTF_UNICODE), so no keyboard layout, dead key
// or Caps Lock can change a character; a character beyond U+FFFF goes as its surrogate pair in one
// call. Tab and Return are sent as their virtual keys. A modifier held by the user makes typing wait.
// Free of Qt, so that it can be compiled on its own with a cross compiler.

#include "typing/KeyDriver.h"

#include <functional>
#include <vector>
#include <windows.h>

namespace quenlo {

// The input records that type one action.
std::vector<INPUT> InputsFor(const KeyAction& action);

// Hands input records to Windows and returns how many it took, with the reason in GetLastError when it
// took fewer. SendInput, unless a test stands in for what Windows refuses.
using InputSink = std::function<UINT(std::vector<INPUT>& inputs)>;
UINT SendToWindows(std::vector<INPUT>& inputs);

class KeyDriverWindows : public KeyDriver {
public:
    explicit KeyDriverWindows(int modifierWaitMs = 5000, InputSink send = SendToWindows)
        : modifierWaitMs_(modifierWaitMs), send_(std::move(send)) {}

    DriverResult Available() override { return DriverResult::Ok(); }
    std::u32string Untypable(const std::u32string& chars) override;
    DriverResult BeginRun(const std::u32string&) override { return DriverResult::Ok(); }
    DriverResult Type(const KeyActions& actions, const std::atomic<bool>& cancel) override;
    void EndRun(int) override {}
    WindowId FocusedWindow() override;
    bool OwnedByThisProcess(WindowId window) override;

private:
    DriverResult WaitForReleasedModifiers(const std::atomic<bool>& cancel) const;

    int modifierWaitMs_;
    InputSink send_;
};

} // namespace quenlo
