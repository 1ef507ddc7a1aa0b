/*
 * Turns each key action into press and release records and passes them to the sink, one action per
 * call. Before every action Type polls the modifier keys, and it stops at the first action the
 * sink does not take whole, so a failure can leave earlier actions already typed. The two window
 * queries read the state of Windows and none of the driver's own.
 */
#include "typing/windows/KeyDriverWindows.h"

#include <cstdint>
#include <string>

namespace quenlo {

namespace {

INPUT UnicodeInput(wchar_t unit, bool up) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    // With KEYEVENTF_UNICODE the UTF-16 unit travels in wScan and wVk must be 0, which the zeroed
    // record provides.
    in.ki.wScan = static_cast<WORD>(unit);
    in.ki.dwFlags = KEYEVENTF_UNICODE | (up ? KEYEVENTF_KEYUP : 0);
    return in;
}

INPUT VirtualKeyInput(WORD vk, bool up) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    // The scan code is filled in as well, for programs that read it instead of the virtual key.
    in.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
    in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return in;
}

} // namespace

std::vector<INPUT> InputsFor(const KeyAction& action) {
    switch (action.kind) {
    case KeyAction::Kind::Tab:
        return {VirtualKeyInput(VK_TAB, false), VirtualKeyInput(VK_TAB, true)};
    case KeyAction::Kind::Return:
        return {VirtualKeyInput(VK_RETURN, false), VirtualKeyInput(VK_RETURN, true)};
    case KeyAction::Kind::Character:
        break;
    }
    const char32_t cp = action.codePoint;
    if (cp < 0x10000)
        return {UnicodeInput(wchar_t(cp), false), UnicodeInput(wchar_t(cp), true)};
    // Example: U+1F600 less 0x10000 is 0xF600; its upper bits 0x3D give 0xD83D and its low ten
    // bits 0x200 give 0xDE00.
    const wchar_t high = wchar_t(0xD800 + ((cp - 0x10000) >> 10));
    const wchar_t low = wchar_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
    return {UnicodeInput(high, false), UnicodeInput(high, true), UnicodeInput(low, false), UnicodeInput(low, true)};
}

UINT SendToWindows(std::vector<INPUT>& inputs) {
    return SendInput(UINT(inputs.size()), inputs.data(), sizeof(INPUT));
}

std::u32string KeyDriverWindows::Untypable(const std::u32string& chars) {
    std::u32string out;
    for (char32_t cp : chars) {
        // No layout is consulted, so the code point alone decides; rejected characters keep their
        // order and any repeats.
        if (!IsTypableCodePoint(cp))
            out += cp;
    }
    return out;
}

// A held Shift would turn Tab into Shift+Tab, a held Ctrl or Alt characters into shortcuts.
DriverResult KeyDriverWindows::WaitForReleasedModifiers(const std::atomic<bool>& cancel) const {
    const int keys[] = {VK_SHIFT, VK_CONTROL, VK_MENU, VK_LWIN, VK_RWIN};
    // The clock starts afresh on each call, so the limit applies to the wait before one action and
    // not to the whole sequence.
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        bool held = false;
        // The top bit means the key is down at this moment; the other bits are masked off so that
        // an earlier press does not count as held.
        for (int vk : keys)
            held = held || (GetAsyncKeyState(vk) & 0x8000) != 0;
        if (!held || cancel)
            return DriverResult::Ok();
        if (GetTickCount64() - start > ULONGLONG(modifierWaitMs_))
            return DriverResult::Failed("Typing stopped: a modifier key (Shift, Ctrl, Alt or Windows) stayed held "
                                        "down. Release it and type the row again.");
        Sleep(10);
    }
}

DriverResult KeyDriverWindows::Type(const KeyActions& actions, const std::atomic<bool>& cancel) {
    for (size_t i = 0; i < actions.size() && !cancel; ++i) {
        if (DriverResult r = WaitForReleasedModifiers(cancel); !r.ok)
            return r;
        std::vector<INPUT> inputs = InputsFor(actions[i]);
        // Windows takes no keys for a program running as administrator while this one does not (UIPI),
        // nor while a secure desktop (a UAC prompt, the lock screen) is shown.
        if (send_(inputs) != inputs.size())
            return DriverResult::Failed("Typing stopped: Windows refused the keystrokes (error " +
                                        std::to_string(GetLastError()) +
                                        "). The window with the focus may run as administrator, or a Windows "
                                        "security prompt or the lock screen may be shown; Windows lets no "
                                        "program type into those.");
        // Give the target's message loop a turn now and then.
        if (i % 16 == 15)
            Sleep(1);
    }
    // A cancelled sequence also ends here with Ok, so the result alone does not show that every
    // action was sent.
    return DriverResult::Ok();
}

WindowId KeyDriverWindows::FocusedWindow() {
    HWND window = GetForegroundWindow();
    if (!window)
        return 0;
    // Child windows are reduced to their top-level window, so ids compare equal whichever part of
    // a window was reported.
    HWND top = GetAncestor(window, GA_ROOT);
    return WindowId(reinterpret_cast<std::uintptr_t>(top ? top : window));
}

bool KeyDriverWindows::OwnedByThisProcess(WindowId window) {
    // If the window no longer exists, pid stays 0, which is never this process's id, and the
    // answer is false.
    DWORD pid = 0;
    GetWindowThreadProcessId(reinterpret_cast<HWND>(std::uintptr_t(window)), &pid);
    return pid == GetCurrentProcessId();
}

} // namespace quenlo
