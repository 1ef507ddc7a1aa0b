// Staying on top on KDE Plasma (Wayland): KWin keeps a window above others when one of its scripts says
// so, and any client of the session bus may load one. Once the window is shown, a small script finds it
// by this process's id and its title, now or when KWin maps it, and sets keepAbove; then it stops
// listening. Done once: KWin never activates a window for keepAbove, and a later change by the user (the
// window menu's "Keep Above Others") is left alone.
#include "platform/KeepOnTopBackends.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QWidget>

namespace quenlo::detail {

namespace {

constexpr char kPinnedProperty[] = "quenloPinnedByKWin";
const QString kKWin = QStringLiteral("org.kde.KWin");

// The title as a JavaScript string literal.
QString Literal(const QString& text) {
    const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

QString Script(qint64 pid, const QString& title) {
    return QStringLiteral("function pin(c) {\n"
                          "    if (c.pid !== %1 || c.caption !== %2) return;\n"
                          "    c.keepAbove = true;\n"
                          "    workspace.clientAdded.disconnect(pin);\n"
                          "}\n"
                          "workspace.clientAdded.connect(pin);\n"
                          "workspace.clientList().forEach(pin);\n")
        .arg(pid)
        .arg(Literal(title));
}

bool Call(const QString& path, const QString& interface, const QString& method, const QVariantList& args,
          QVariant* result = nullptr) {
    QDBusMessage call = QDBusMessage::createMethodCall(kKWin, path, interface, method);
    call.setArguments(args);
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return false;
    if (result)
        *result = reply.arguments().value(0);
    return true;
}

} // namespace

bool KWinAvailable() {
    const QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    return bus && bus->isServiceRegistered(kKWin);
}

void KeepOnTopKde(QWidget& window) {
    if (window.property(kPinnedProperty).toBool())
        return;
    window.setProperty(kPinnedProperty, true); // once, whatever KWin answers
    const qint64 pid = QCoreApplication::applicationPid();
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    const QString name = QStringLiteral("quenlo-keep-above-%1").arg(pid);
    QFile file(QDir(dir).filePath(name + QStringLiteral(".js")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    file.write(Script(pid, window.windowTitle()).toUtf8());
    file.close();
    QVariant id;
    if (Call(QStringLiteral("/Scripting"), QStringLiteral("org.kde.kwin.Scripting"), QStringLiteral("loadScript"),
             {file.fileName(), name}, &id) &&
        id.toInt() >= 0) {
        // KWin 5 puts the script at /<id>, KWin 6 at /Scripting/Script<id>.
        for (const QString& path :
             {QStringLiteral("/%1").arg(id.toInt()), QStringLiteral("/Scripting/Script%1").arg(id.toInt())}) {
            if (Call(path, QStringLiteral("org.kde.kwin.Script"), QStringLiteral("run"), {}))
                break;
        }
    }
    // KWin may read the file after run has returned: it goes when the window does.
    QObject::connect(&window, &QObject::destroyed, [path = file.fileName()] { QFile::remove(path); });
}

} // namespace quenlo::detail
