// The X11 sender end to end: a private Xvfb with openbox, our form target, real layouts set with
// setxkbmap. The shared sender contract runs here under four layouts, with the keyboard mapping and lock
// state compared before and after each run; then what only the X11 sender does.
#include "FormTargetClient.h"
#include "SenderContract.h"
#include "typing/KeySequence.h"
#include "typing/TypeFieldText.h"
#include "typing/x11/KeySenderX11.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <signal.h>
#include <sstream>

// Xlib last: its macros (None, Bool, Status) clash with the headers above.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace quenlo {
namespace {

using test::SenderContract;

QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// What the keyboard looks like to a client: the core mapping, the locked modifiers and the group.
struct KeyboardState {
    std::vector<KeySym> mapping;
    unsigned lockedMods = 0;
    int lockedGroup = 0;
    bool operator==(const KeyboardState&) const = default;
};

// Names what differs between two states, for failure messages; empty when they are equal.
std::string Difference(const KeyboardState& a, const KeyboardState& b) {
    std::ostringstream os;
    if (a.lockedMods != b.lockedMods || a.lockedGroup != b.lockedGroup)
        os << "locked mods " << a.lockedMods << " vs " << b.lockedMods << ", group " << a.lockedGroup << " vs "
           << b.lockedGroup << "; ";
    if (a.mapping.size() != b.mapping.size())
        os << "mapping size " << a.mapping.size() << " vs " << b.mapping.size();
    for (size_t i = 0; i < std::min(a.mapping.size(), b.mapping.size()); ++i) {
        if (a.mapping[i] != b.mapping[i])
            os << " [" << i << "] " << std::hex << a.mapping[i] << " vs " << b.mapping[i] << std::dec;
    }
    return os.str();
}

class Desktop {
public:
    Desktop() : display_(XOpenDisplay(nullptr)) {}
    ~Desktop() {
        if (display_)
            XCloseDisplay(display_);
    }
    bool Ok() const { return display_ != nullptr; }

    KeyboardState State() {
        int min = 0, max = 0, perCode = 0;
        XDisplayKeycodes(display_, &min, &max);
        KeySym* syms = XGetKeyboardMapping(display_, KeyCode(min), max - min + 1, &perCode);
        KeyboardState s;
        s.mapping.assign(syms, syms + (max - min + 1) * perCode);
        XFree(syms);
        XkbStateRec st{};
        XkbGetState(display_, XkbUseCoreKbd, &st);
        s.lockedMods = st.locked_mods;
        s.lockedGroup = st.locked_group;
        return s;
    }
    void LockCaps(bool on) {
        XkbLockModifiers(display_, XkbUseCoreKbd, LockMask, on ? LockMask : 0);
        XSync(display_, False);
    }
    // Asks the window manager to focus window, as a pager would (a plain request may be refused).
    void Activate(Window window) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = window;
        e.xclient.message_type = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = 2;
        XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureNotifyMask | SubstructureRedirectMask, &e);
        XSync(display_, False);
    }
    // A press and release of the Caps Lock key, as the user's would be.
    void PressCapsLock() {
        const KeyCode key = XKeysymToKeycode(display_, XK_Caps_Lock);
        XTestFakeKeyEvent(display_, key, True, CurrentTime);
        XTestFakeKeyEvent(display_, key, False, CurrentTime);
        XSync(display_, False);
    }
    // The key that gives keysym; Xlib reads the keymap once, at the first look-up on this connection.
    KeyCode KeyOf(KeySym keysym) { return XKeysymToKeycode(display_, keysym); }
    void PressKey(KeyCode key) {
        XTestFakeKeyEvent(display_, key, True, CurrentTime);
        XTestFakeKeyEvent(display_, key, False, CurrentTime);
        XSync(display_, False);
    }
    void Shift(bool down) {
        XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, XK_Shift_L), down, CurrentTime);
        XSync(display_, False);
    }

private:
    Display* display_;
};

bool SetLayout(const char* layout) {
    return QProcess::execute(QStringLiteral("setxkbmap"), {QString::fromLatin1(layout)}) == 0;
}

// The contract's desktop: layouts set with setxkbmap, the keyboard compared as a client sees it.
class X11ContractDesktop : public test::ContractDesktop {
public:
    std::unique_ptr<KeySender> MakeSender() override { return std::make_unique<KeySenderX11>(); }
    bool UseLayout(const std::string& layout) override { return desktop_.Ok() && SetLayout(layout.c_str()); }
    void LockCaps(bool on) override { desktop_.LockCaps(on); }
    void RememberUserKeyboard(test::FormTargetClient&) override { before_ = desktop_.State(); }
    std::string UserKeyboardChanges(test::FormTargetClient&) override { return Difference(desktop_.State(), before_); }
    bool FocusForm(test::FormTargetClient& form) override {
        return QTest::qWaitFor([&] { return form.Dump().focus == 1; }, 5000);
    }
    bool ActivateOwnWindow(QWidget& window, KeySender& sender) override {
        QTest::qWait(50);
        desktop_.Activate(window.winId());
        return QTest::qWaitFor([&] { return sender.FocusedWindow() == window.winId(); }, 5000);
    }

private:
    Desktop desktop_;
    KeyboardState before_;
};

test::ContractCase X11Case(const char* name, const char* layout) {
    return {name, layout, QString(), [] { return std::make_unique<X11ContractDesktop>(); }};
}

INSTANTIATE_TEST_SUITE_P(X11, SenderContract,
                         ::testing::Values(X11Case("us", "us"), X11Case("de", "de"), X11Case("fr", "fr"),
                                           X11Case("ru_us", "ru,us")),
                         test::ContractCaseName);

// What only the X11 sender does: waiting for held modifiers, and seeing other clients' focus.
class X11Sender : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(desktop.Ok()) << "no X display";
        ASSERT_TRUE(sender.Available().ok) << sender.Available().message.toStdString();
    }

    void StartForm() { ASSERT_TRUE(form.Start()) << form.Error().toStdString(); }

    // Types the cells as the typing run does and waits until the run has ended and the keyboard is restored.
    // With beforeCell, each cell waits until the one before it has gone out, and beforeCell(i) runs first.
    void TypeRow(const QStringList& cells, const std::function<void(int)>& beforeCell = {}) {
        QSignalSpy ended(&sender, &KeySender::RunEnded);
        QSignalSpy failed(&sender, &KeySender::SendFailed);
        const KeyResult prepared = sender.Prepare(cells);
        ASSERT_TRUE(prepared.ok) << prepared.message.toStdString();
        for (int i = 0; i < cells.size(); ++i) {
            if (beforeCell) {
                ASSERT_TRUE(QTest::qWaitFor([this] { return !sender.Busy(); }, 10000));
                beforeCell(i);
            }
            QString cell = cells[i];
            const KeyResult r = TypeFieldText(cell, sender);
            ASSERT_TRUE(r.ok) << r.message.toStdString();
            ASSERT_TRUE(sender.Send(QStringLiteral("{TAB}")).ok);
        }
        sender.EndRun();
        ASSERT_TRUE(ended.wait(60000));
        ASSERT_EQ(failed.count(), 0) << failed.first().first().toString().toStdString();
    }

    void ExpectForm(const QStringList& cells) {
        const test::FormState state = form.Dump();
        ASSERT_EQ(state.fields.size(), 6);
        for (int i = 0; i < cells.size(); ++i)
            EXPECT_EQ(state.fields[i].toStdString(), cells[i].toStdString()) << "field " << i + 1;
        EXPECT_EQ(state.focus, cells.size() % 6 + 1);
    }

    Desktop desktop;
    KeySenderX11 sender;
    test::FormTargetClient form;
};

// The user turns Caps Lock on between two cells of a run: the cells after it keep their case, and Caps
// Lock is on once the run has ended, as the user left it.
TEST_F(X11Sender, CapsLockTurnedOnDuringARunChangesNothingTypedAndStaysOnAfterwards) {
    ASSERT_TRUE(SetLayout("us"));
    StartForm();
    const QStringList cells{U("abc XYZ"), U("Hello World"), U("mixed Case 123 äÖ")};
    TypeRow(cells, [this](int i) {
        if (i == 1)
            desktop.PressCapsLock();
    });
    ExpectForm(cells);
    EXPECT_TRUE(desktop.State().lockedMods & LockMask);
    desktop.LockCaps(false);
}

TEST_F(X11Sender, WaitsWhileShiftIsHeldThenTypesExactly) {
    ASSERT_TRUE(SetLayout("us"));
    StartForm();
    desktop.Shift(true);
    QTimer::singleShot(500, [this] { desktop.Shift(false); });
    QElapsedTimer t;
    t.start();
    const QStringList cells{U("abc ABC 123 !@#")};
    TypeRow(cells);
    EXPECT_GE(t.elapsed(), 450);
    ExpectForm(cells);
}

TEST_F(X11Sender, GivesUpWhenAModifierStaysHeld) {
    KeySenderX11 impatient(nullptr, KeyDriverX11Options{.modifierWaitMs = 300});
    ASSERT_TRUE(SetLayout("us"));
    StartForm();
    desktop.Shift(true);
    QSignalSpy failed(&impatient, &KeySender::SendFailed);
    ASSERT_TRUE(impatient.Send(U("abc")).ok);
    ASSERT_TRUE(failed.wait(5000));
    desktop.Shift(false);
    EXPECT_TRUE(failed.first().first().toString().contains(U("Shift")));
    EXPECT_EQ(form.Dump().fields.first(), QString());
}

// This process's own windows are not told of the run's keymap changes, but they still follow a layout the
// user chooses during a run: after it, the key that now gives "z" types "z" into them.
TEST_F(X11Sender, OwnWindowsFollowALayoutChosenDuringARun) {
    ASSERT_TRUE(SetLayout("us"));
    StartForm();
    const QStringList cells{U("Ωmega 漢"), U("zyZY Ω 字")};
    TypeRow(cells, [](int i) {
        if (i == 1) {
            ASSERT_TRUE(SetLayout("de"));
        }
    });
    ExpectForm(cells);

    QLineEdit own;
    own.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&own));
    desktop.Activate(own.winId());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&own));
    const KeyCode zOnGerman = desktop.KeyOf(XK_z);
    desktop.PressKey(zOnGerman);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !own.text().isEmpty(); }, 3000));
    EXPECT_EQ(own.text().toStdString(), "z");

    // And a layout chosen after the run reaches them as before: on "us" the same key gives "y".
    ASSERT_TRUE(SetLayout("us"));
    QTest::qWait(100);
    desktop.PressKey(zOnGerman);
    EXPECT_TRUE(QTest::qWaitFor([&] { return own.text().size() == 2; }, 3000));
    EXPECT_EQ(own.text().toStdString(), "zy");
}

TEST_F(X11Sender, ReportsTheFocusedTopLevelWindow) {
    StartForm();
    EXPECT_EQ(sender.FocusedWindow(), form.Window());
}

} // namespace
} // namespace quenlo
