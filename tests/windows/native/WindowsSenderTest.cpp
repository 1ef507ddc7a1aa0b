// The shared sender contract against the Windows sender under Wine, typing into the Win32 test form (its
// protocol mode speaks the form target's). Unicode input needs no layout of its own, so the one case is
// the layout Wine took from the desktop; the user's keyboard is the toggle keys and the held modifiers as
// Windows reports them.
#include "SenderContract.h"
#include "typing/windows/KeySenderWindows.h"

#include <QCoreApplication>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <sstream>
#include <tuple>

namespace quenlo {
namespace {

using test::SenderContract;

// Gives the shared contract cases what they need from Windows: a sender, control of Caps Lock and
// the focus, and a check on the user's keyboard. That check compares two snapshots and reports the
// differences as text, so an empty string means nothing changed. The earlier snapshot lives in the
// desktop object, so RememberUserKeyboard has to run before UserKeyboardChanges.
struct KeyboardState {
    bool caps = false, num = false, scroll = false;
    bool shift = false, control = false, alt = false;
    HKL layout = nullptr;
    bool operator==(const KeyboardState&) const = default;
};

// The low bit of GetKeyState is the toggle state and the high bit of GetAsyncKeyState means the
// key is down now. GetKeyState follows the messages this thread has taken from its queue, so a
// fresh key press shows only once events have been processed.
KeyboardState State() {
    const auto toggled = [](int vk) { return (GetKeyState(vk) & 1) != 0; };
    const auto held = [](int vk) { return (GetAsyncKeyState(vk) & 0x8000) != 0; };
    return {toggled(VK_CAPITAL), toggled(VK_NUMLOCK), toggled(VK_SCROLL),  held(VK_SHIFT),
            held(VK_CONTROL),    held(VK_MENU),       GetKeyboardLayout(0)};
}

// Caps Lock off before and on now gives "Caps Lock 0 -> 1; ".
std::string Difference(const KeyboardState& now, const KeyboardState& before) {
    std::ostringstream os;
    const auto note = [&](const char* name, bool a, bool b) {
        if (a != b)
            os << name << " " << b << " -> " << a << "; ";
    };
    note("Caps Lock", now.caps, before.caps);
    note("Num Lock", now.num, before.num);
    note("Scroll Lock", now.scroll, before.scroll);
    note("Shift held", now.shift, before.shift);
    note("Ctrl held", now.control, before.control);
    note("Alt held", now.alt, before.alt);
    if (now.layout != before.layout)
        os << "layout changed";
    return os.str();
}

// Both events go in one SendInput call, so no other input can come between press and release.
void PressKey(WORD vk) {
    INPUT in[2]{};
    for (INPUT& i : in) {
        i.type = INPUT_KEYBOARD;
        i.ki.wVk = vk;
    }
    in[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, in, sizeof(INPUT));
}

HWND Handle(quint64 window) {
    return reinterpret_cast<HWND>(UINT_PTR(window));
}

class WindowsContractDesktop : public test::ContractDesktop {
public:
    std::unique_ptr<KeySender> MakeSender() override { return std::make_unique<KeySenderWindows>(); }
    bool UseLayout(const std::string& layout) override { return layout == "desktop"; }
    // The key toggles, so it is pressed only when the state differs. qWaitFor keeps processing
    // events, which lets State() see the change.
    void LockCaps(bool on) override {
        if (State().caps != on)
            PressKey(VK_CAPITAL);
        std::ignore = QTest::qWaitFor([on] { return State().caps == on; }, 2000);
    }
    void RememberUserKeyboard(test::FormTargetClient&) override { before_ = State(); }
    std::string UserKeyboardChanges(test::FormTargetClient&) override { return Difference(State(), before_); }
    // Being in the foreground is not enough: typing has to start in field 1, so the form is asked
    // for its focus too.
    bool FocusForm(test::FormTargetClient& form) override {
        SetForegroundWindow(Handle(form.Window()));
        return QTest::qWaitFor([&] { return GetForegroundWindow() == Handle(form.Window()) && form.Dump().focus == 1; },
                               5000);
    }
    bool ActivateOwnWindow(QWidget& window, KeySender& sender) override {
        window.activateWindow();
        SetForegroundWindow(Handle(window.winId()));
        return QTest::qWaitFor([&] { return sender.FocusedWindow() == window.winId(); }, 5000);
    }

private:
    KeyboardState before_;
};

INSTANTIATE_TEST_SUITE_P(Windows, SenderContract,
                         ::testing::Values(test::ContractCase{
                             "wine", "desktop", QCoreApplication::applicationDirPath() + "/quenlo-test-form.exe",
                             [] { return std::make_unique<WindowsContractDesktop>(); }}),
                         test::ContractCaseName);

} // namespace
} // namespace quenlo
