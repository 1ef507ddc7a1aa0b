#include "typing/portal/KeyDriverPortal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <algorithm>
#include <chrono>
#include <thread>
#include <tuple>
#include <xkbcommon/xkbcommon.h>

namespace quenlo {

namespace {

// Left and right Shift, Control, Alt and AltGr, as evdev key codes.
constexpr int kModifierKeys[] = {42, 54, 29, 97, 56, 100};
constexpr int kLeftShift = 42;
constexpr int kCallTimeoutMs = 5000;
constexpr std::chrono::milliseconds kReadTimeout{2000};
constexpr std::chrono::seconds kShownTimeout{3};
// Between readings of a field that does not show the key yet: the program is still handling it.
constexpr std::chrono::milliseconds kReadPause{1};

const char kWhy[] = "With its input method (IBus) this GNOME can drop the Shift or AltGr of typed keys, so this tool "
                    "types a row that needs them only into a field it can read back, each key once the field "
                    "shows the one before";

int KeysymOf(const KeyAction& a) {
    if (a.kind == KeyAction::Kind::Return)
        return XKB_KEY_Return;
    if (a.kind == KeyAction::Kind::Character)
        return int(xkb_utf32_to_keysym(a.codePoint));
    return XKB_KEY_Tab;
}

std::string Unreadable(const FieldReading& reading) {
    if (reading.kind == FieldReading::Kind::Password)
        return "it is a password field, which this tool never reads";
    return reading.reason.isEmpty() ? std::string("it offers no text") : reading.reason.toStdString();
}

} // namespace

void StepPlan::Set(Plan plan) {
    std::lock_guard lock(mutex_);
    plan_ = std::move(plan);
}

StepPlan::Plan StepPlan::Get() const {
    std::lock_guard lock(mutex_);
    return plan_;
}

KeyDriverPortal::KeyDriverPortal(std::shared_ptr<const PortalHandle> session, std::shared_ptr<const OwnFocus> ownFocus,
                                 std::shared_ptr<const StepPlan> plan, ReaderFactory makeReader)
    : session_(std::move(session)), ownFocus_(std::move(ownFocus)), plan_(std::move(plan)),
      makeReader_(std::move(makeReader)) {}

// The portal stays for the session's life: asked once per driver.
DriverResult KeyDriverPortal::Available() {
    if (!portalVersion_)
        portalVersion_ = PortalSession::Version();
    if (*portalVersion_ == 0)
        return DriverResult::Failed(
            "This Wayland desktop offers neither a virtual keyboard (zwp_virtual_keyboard_manager_v1) nor the "
            "remote-desktop portal (org.freedesktop.portal.RemoteDesktop), so nothing can be typed into other "
            "applications here. Log in to an X11 session (on GNOME \"GNOME on Xorg\", on KDE \"Plasma (X11)\").");
    return DriverResult::Ok();
}

std::u32string KeyDriverPortal::Untypable(const std::u32string&) {
    return {};
}

DriverResult KeyDriverPortal::BeginRun(const std::u32string& chars) {
    path_ = session_->Path();
    if (path_.isEmpty()) {
        if (session_->ClosedByDesktop())
            return DriverResult::Failed("Nothing was typed: the desktop closed its remote-typing session. Press "
                                        "\"Start Auto Typing\" again, and the tool asks the desktop for a new one.");
        return DriverResult::Failed("Nothing was typed: the desktop has not allowed typing yet (no remote-typing "
                                    "session is open). Press \"Start Auto Typing\" and allow it on the desktop.");
    }
    run_ = plan_ ? plan_->Get() : StepPlan::Plan{};
    held_.clear();
    // In step only where the run types a character that needs a modifier.
    run_.inStep =
        run_.inStep && std::any_of(chars.begin(), chars.end(), [&](char32_t c) { return run_.strokes.contains(c); });
    return run_.inStep ? BeginInStep() : DriverResult::Ok();
}

// Before the first key: the field must be one that can be read, and what it shows is the start.
DriverResult KeyDriverPortal::BeginInStep() {
    if (!reader_)
        reader_ = makeReader_();
    reader_->BeginRun();
    shown_ = reader_->ReadFocused(kReadTimeout);
    if (shown_.kind == FieldReading::Kind::Text)
        return DriverResult::Ok();
    const std::string reason = Unreadable(shown_);
    reader_->EndRun();
    run_.inStep = false;
    return DriverResult::Failed(std::string("Nothing was typed. ") + kWhy +
                                ", and the field with the focus cannot be read (" + reason +
                                "). Rows without such characters type as usual; to type this one, log in to "
                                "\"GNOME on Xorg\", or use GNOME 49.1 or later.");
}

DriverResult KeyDriverPortal::Type(const KeyActions& actions, const std::atomic<bool>& cancel) {
    if (path_.isEmpty()) {
        if (DriverResult r = BeginRun({}); !r.ok)
            return r;
    }
    for (const KeyAction& a : actions) {
        if (cancel)
            break;
        if (ownFocus_ && ownFocus_->window.load() != 0)
            return DriverResult::Failed("Typing stopped: this tool's own window became active.");
        if (DriverResult r = Press(a); !r.ok) {
            ReleaseHeld();
            return r;
        }
    }
    return DriverResult::Ok();
}

// One key pressed and released: a character of the plan's strokes by key code with its modifiers held
// by key code, anything else by keysym with none held. In step, only once the field has shown the key
// before, and awaited until it shows this one.
DriverResult KeyDriverPortal::Press(const KeyAction& a) {
    const auto stroke = a.kind == KeyAction::Kind::Character ? run_.strokes.find(a.codePoint) : run_.strokes.end();
    if (DriverResult r = HoldModifiers(stroke != run_.strokes.end() ? stroke->second.modifiers : std::vector<int>{});
        !r.ok)
        return r;
    const char* method = stroke != run_.strokes.end() ? "NotifyKeyboardKeycode" : "NotifyKeyboardKeysym";
    const int key = stroke != run_.strokes.end() ? stroke->second.key : KeysymOf(a);
    if (DriverResult r = Notify(method, key, true); !r.ok)
        return r;
    if (DriverResult r = Notify(method, key, false); !r.ok)
        return r;
    return run_.inStep ? AwaitShown() : DriverResult::Ok();
}

// In step the previous key has arrived (AwaitShown), and elsewhere the desktop takes keys in the order
// sent, so changing the modifiers now cannot change it.
DriverResult KeyDriverPortal::HoldModifiers(const std::vector<int>& modifiers) {
    for (auto it = held_.begin(); it != held_.end();) {
        if (std::find(modifiers.begin(), modifiers.end(), *it) != modifiers.end()) {
            ++it;
            continue;
        }
        if (DriverResult r = Notify("NotifyKeyboardKeycode", *it, false); !r.ok)
            return r;
        it = held_.erase(it);
    }
    for (int key : modifiers) {
        if (std::find(held_.begin(), held_.end(), key) != held_.end())
            continue;
        if (DriverResult r = Notify("NotifyKeyboardKeycode", key, true); !r.ok)
            return r;
        held_.push_back(key);
    }
    return DriverResult::Ok();
}

// Until the focused field (or which field has the focus) differs from what it showed before the key.
// Every key sent changes it, so that a field that stays the same has not had the key yet.
DriverResult KeyDriverPortal::AwaitShown() {
    const auto deadline = std::chrono::steady_clock::now() + kShownTimeout;
    for (;;) {
        const FieldReading now = reader_->ReadFocused(kReadTimeout);
        if (now.kind != FieldReading::Kind::Text)
            return DriverResult::Failed(std::string("Typing stopped. ") + kWhy +
                                        ", and the field with the focus cannot be read (" + Unreadable(now) + ").");
        if (now.id != shown_.id || now.text != shown_.text) {
            shown_ = now;
            return DriverResult::Ok();
        }
        if (std::chrono::steady_clock::now() > deadline)
            return DriverResult::Failed(
                std::string("Typing stopped. ") + kWhy +
                ", and the field did not show a typed key within 3 seconds (a field that refuses or drops what is "
                "typed cannot be typed into this way). Check what the field holds.");
        std::this_thread::sleep_for(kReadPause);
    }
}

void KeyDriverPortal::ReleaseHeld() {
    for (auto it = held_.rbegin(); it != held_.rend(); ++it)
        std::ignore = Notify("NotifyKeyboardKeycode", *it, false);
    held_.clear();
}

void KeyDriverPortal::EndRun(int) {
    if (path_.isEmpty())
        return;
    // Let go of every modifier by key code, whatever the keysyms left pressed. The run is over, so a
    // failure here has no one to tell; the next run's first call reports a broken session.
    ReleaseHeld();
    for (int key : kModifierKeys)
        std::ignore = Notify("NotifyKeyboardKeycode", key, false);
    path_.clear();
    if (run_.inStep)
        reader_->EndRun();
    run_ = {};
}

// One portal call, awaited: the next key goes out only once the desktop has taken this one.
DriverResult KeyDriverPortal::Notify(const char* method, int key, bool pressed) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.RemoteDesktop"), QString::fromLatin1(method));
    call << QVariant::fromValue(QDBusObjectPath(path_)) << QVariantMap() << key << uint(pressed ? 1 : 0);
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return DriverResult::Ok();
    return DriverResult::Failed("Typing stopped: the desktop did not take a key (" +
                                reply.errorMessage().toStdString() + ").");
}

// GNOME passes every key through its input method (IBus), so keys reach the window well after the
// desktop took them; a left Shift pressed and released types nothing and comes after them.
int KeyDriverPortal::Fence() {
    if (path_.isEmpty() || !ownFocus_ || ownFocus_->window.load() == 0)
        return 0;
    if (!Notify("NotifyKeyboardKeycode", kLeftShift, true).ok || !Notify("NotifyKeyboardKeycode", kLeftShift, false).ok)
        return 0;
    return Qt::Key_Shift;
}

WindowId KeyDriverPortal::FocusedWindow() {
    return ownFocus_ ? ownFocus_->window.load() : 0;
}

// The only windows this driver ever reports are the tool's own.
bool KeyDriverPortal::OwnedByThisProcess(WindowId window) {
    return window != 0;
}

} // namespace quenlo
