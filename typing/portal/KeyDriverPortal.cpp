#include "typing/portal/KeyDriverPortal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <tuple>
#include <xkbcommon/xkbcommon.h>

namespace quenlo {

namespace {

// Left and right Shift, Control, Alt and AltGr, as evdev key codes.
constexpr int kModifierKeys[] = {42, 54, 29, 97, 56, 100};
constexpr int kLeftShift = 42;
constexpr int kCallTimeoutMs = 5000;

} // namespace

KeyDriverPortal::KeyDriverPortal(std::shared_ptr<const PortalHandle> session, std::shared_ptr<const OwnFocus> ownFocus)
    : session_(std::move(session)), ownFocus_(std::move(ownFocus)) {}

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

DriverResult KeyDriverPortal::BeginRun(const std::u32string&) {
    path_ = session_->Path();
    if (!path_.isEmpty())
        return DriverResult::Ok();
    if (session_->ClosedByDesktop())
        return DriverResult::Failed("Nothing was typed: the desktop closed its remote-typing session. Press \"Start "
                                    "Auto Typing\" again, and the tool asks the desktop for a new one.");
    return DriverResult::Failed("Nothing was typed: the desktop has not allowed typing yet (no remote-typing "
                                "session is open). Press \"Start Auto Typing\" and allow it on the desktop.");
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
        int keysym = XKB_KEY_Tab;
        if (a.kind == KeyAction::Kind::Return)
            keysym = XKB_KEY_Return;
        else if (a.kind == KeyAction::Kind::Character)
            keysym = int(xkb_utf32_to_keysym(a.codePoint));
        if (DriverResult r = Notify("NotifyKeyboardKeysym", keysym, true); !r.ok)
            return r;
        if (DriverResult r = Notify("NotifyKeyboardKeysym", keysym, false); !r.ok)
            return r;
    }
    return DriverResult::Ok();
}

void KeyDriverPortal::EndRun(int) {
    if (path_.isEmpty())
        return;
    // Let go of every modifier by key code, whatever the keysyms left pressed. The run is over, so a
    // failure here has no one to tell; the next run's first call reports a broken session.
    for (int key : kModifierKeys)
        std::ignore = Notify("NotifyKeyboardKeycode", key, false);
    path_.clear();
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
