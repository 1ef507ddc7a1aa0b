/*
 * Asks gnome-shell for its version over the session bus, once per object, and passes it on only if
 * that version loses modifiers and IBus is running. The IBus check is not cached, so an input
 * method started or stopped between two calls is noticed.
 */
#include "typing/portal/ModifierLoss.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QStringList>

namespace quenlo {

namespace {

constexpr int kCallTimeoutMs = 5000;

QString ReadShellVersion() {
    QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Shell"), QStringLiteral("/org/gnome/Shell"),
                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QStringLiteral("org.gnome.Shell") << QStringLiteral("ShellVersion");
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().first().value<QDBusVariant>().variant().toString();
}

bool InputMethodRunning() {
    const QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    return bus && bus->isServiceRegistered(QStringLiteral("org.freedesktop.IBus")).value();
}

} // namespace

bool ShellVersionLosesModifiers(const QString& version) {
    const QStringList parts = version.split(QLatin1Char('.'));
    bool ok = false;
    const int major = parts.first().toInt(&ok);
    if (!ok || major < 49)
        return true;
    if (major > 49)
        return false;
    // 49.alpha, 49.rc and 49.0 come before the fix.
    const int minor = parts.value(1).toInt(&ok);
    // "49" has no second part and "49.rc" has no number there, so both count as losing modifiers;
    // "49.1" gives 1 and does not.
    return !ok || minor < 1;
}

QString ModifierLoss::LossyShellVersion() {
    if (!shellVersion_)
        shellVersion_ = ReadShellVersion();
    // The empty test comes first, since ShellVersionLosesModifiers() answers true for an empty
    // version.
    if (shellVersion_->isEmpty() || !ShellVersionLosesModifiers(*shellVersion_) || !InputMethodRunning())
        return {};
    return *shellVersion_;
}

} // namespace quenlo
