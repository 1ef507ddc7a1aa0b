/*
 * Drives KWin's scripting service over D-Bus, blocking for each answer except in the late unload.
 * A load is judged by comparing the number KWin returns with the objects that were on the bus
 * beforehand: if that number's object already existed, it belongs to another script and the file
 * is loaded again under a suffixed name. Callers should keep the returned name, because unloading
 * goes by name and it may differ from the one they passed.
 */
#include "platform/KWinScript.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QSet>
#include <QVariant>
#include <QXmlStreamReader>

namespace quenlo {

namespace {

const QString kKWin = QStringLiteral("org.kde.KWin");
// Bounds the retries: the names tried are pluginName, then pluginName-1 up to pluginName-7.
constexpr int kLoadTries = 8;

// Waits up to 5 seconds. An error or a timeout comes back as a message of another type, so callers
// check for ReplyMessage before they use the arguments.
QDBusMessage Call(const QString& path, const QString& interface, const QString& method, const QVariantList& args) {
    QDBusMessage call = QDBusMessage::createMethodCall(kKWin, path, interface, method);
    call.setArguments(args);
    return QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
}

// KWin 5 puts script n at /n, KWin 6 at /Scripting/Scriptn.
QStringList ScriptPaths(int id) {
    return {QStringLiteral("/%1").arg(id), QStringLiteral("/Scripting/Script%1").arg(id)};
}

// The objects KWin has under path, as its introspection names them.
QStringList Children(const QString& path) {
    const QDBusMessage reply =
        Call(path, QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"), {});
    QStringList names;
    if (reply.type() != QDBusMessage::ReplyMessage)
        return names;
    QXmlStreamReader xml(reply.arguments().value(0).toString());
    if (!xml.readNextStartElement()) // the object's own node
        return names;
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("node"))
            names << xml.attributes().value(QLatin1String("name")).toString();
        // Skips the element's whole subtree, so that only direct children are seen. Without it the
        // reader would step into an interface's contents and the loop would stop at that
        // interface's end tag.
        xml.skipCurrentElement();
    }
    return names;
}

// The script objects on the bus now.
QSet<QString> ScriptObjects() {
    // Both layouts are collected without asking for KWin's version; a path that does not answer
    // adds nothing.
    QSet<QString> paths;
    for (const QString& name : Children(QStringLiteral("/")))
        paths << QLatin1Char('/') + name;
    for (const QString& name : Children(QStringLiteral("/Scripting")))
        paths << QStringLiteral("/Scripting/") + name;
    return paths;
}

// The number KWin gave the script, -1 if it refused it.
int Load(const QString& file, const QString& pluginName) {
    const QDBusMessage reply = Call(QStringLiteral("/Scripting"), QStringLiteral("org.kde.kwin.Scripting"),
                                    QStringLiteral("loadScript"), {file, pluginName});
    return reply.type() == QDBusMessage::ReplyMessage ? reply.arguments().value(0).toInt() : -1;
}

// For id 3 this tries /3, then /Scripting/Script3; a failed call just moves on to the next path.
bool Run(int id) {
    for (const QString& path : ScriptPaths(id)) {
        if (Call(path, QStringLiteral("org.kde.kwin.Script"), QStringLiteral("run"), {}).type() ==
            QDBusMessage::ReplyMessage)
            return true;
    }
    return false;
}

} // namespace

QString RunKWinScript(const QString& file, const QString& pluginName) {
    for (int attempt = 0; attempt < kLoadTries; ++attempt) {
        const QString name = attempt == 0 ? pluginName : QStringLiteral("%1-%2").arg(pluginName).arg(attempt);
        // Must be taken before the load: afterwards the new script's own object would be in the
        // set and its number would look taken.
        const QSet<QString> before = ScriptObjects();
        const int id = Load(file, name);
        if (id < 0)
            return {};
        const QStringList paths = ScriptPaths(id);
        if (!before.contains(paths[0]) && !before.contains(paths[1]))
            return Run(id) ? name : QString();
    }
    return {};
}

bool UnloadKWinScript(const QString& pluginName) {
    const QDBusMessage reply = Call(QStringLiteral("/Scripting"), QStringLiteral("org.kde.kwin.Scripting"),
                                    QStringLiteral("unloadScript"), {pluginName});
    // A failed call also gives false, not only a name KWin does not know.
    return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool();
}

void UnloadKWinScriptLater(const QString& pluginName) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        kKWin, QStringLiteral("/Scripting"), QStringLiteral("org.kde.kwin.Scripting"), QStringLiteral("unloadScript"));
    call << pluginName;
    QDBusConnection::sessionBus().send(call);
}

} // namespace quenlo
