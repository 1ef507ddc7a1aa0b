// Staying on top on KDE Plasma (Wayland): KWin keeps a window above others when one of its scripts says
// so, and any client of the session bus may load one. Once the window is shown, a small script finds it
// by this process's id and its title, now or when KWin maps it, and sets keepAbove; then it stops
// listening. Done once: KWin never activates a window for keepAbove, and a later change by the user (the
// window menu's "Keep Above Others") is left alone.
#include "platform/KWinScript.h"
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
    static int windows = 0;
    const QString name = QStringLiteral("quenlo-keep-above-%1-%2").arg(pid).arg(++windows);
    QFile file(QDir(dir).filePath(name + QStringLiteral(".js")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    file.write(Script(pid, window.windowTitle()).toUtf8());
    file.close();
    const QString running = RunKWinScript(file.fileName(), name);
    // KWin may read the file after run has returned: it goes when the window does, and so does the
    // script, which KWin would otherwise keep for the rest of the session.
    QObject::connect(&window, &QObject::destroyed, [path = file.fileName(), running] {
        QFile::remove(path);
        if (!running.isEmpty())
            UnloadKWinScriptLater(running);
    });
}

} // namespace quenlo::detail
