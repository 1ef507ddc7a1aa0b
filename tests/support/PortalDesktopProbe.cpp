#include "PortalDesktopProbe.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryFile>
#include <QTest>

namespace quenlo::test {

namespace {

QString Env(const char* name) {
    return QString::fromLocal8Bit(qgetenv(name));
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString ShellEval(const QString& script) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Shell"), QStringLiteral("/org/gnome/Shell"),
                                       QStringLiteral("org.gnome.Shell"), QStringLiteral("Eval"));
    call << script;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || !reply.arguments().value(0).toBool())
        return {};
    return reply.arguments().value(1).toString();
}

// A JavaScript string literal.
QString Literal(const QString& text) {
    QString out = text;
    out.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QLatin1Char('\'') + out + QLatin1Char('\'');
}

} // namespace

PortalDesktopProbe::PortalDesktopProbe() = default;

// Standard input closed, the keyboard process lets its device go and ends.
PortalDesktopProbe::~PortalDesktopProbe() {
    if (!keyboard_)
        return;
    keyboard_->closeWriteChannel();
    if (!keyboard_->waitForFinished(5000))
        keyboard_->kill();
    keyboard_->waitForFinished(2000);
}

QString PortalDesktopProbe::Desktop() {
    return Env("QUENLO_DESKTOP");
}

bool PortalDesktopProbe::Focus(qint64 pid) {
    if (Desktop() == QLatin1String("gnome"))
        return "true" ==
               ShellEval(QStringLiteral("(() => { const w = global.get_window_actors().map(a => a.meta_window)"
                                        ".find(w => w.get_pid() === %1); if (!w) return false; "
                                        "w.activate(global.get_current_time()); return true; })()")
                             .arg(pid));
    return RunKWinScript(QStringLiteral("for (const c of workspace.clientList()) if (c.pid === %1 && !c.popup) { "
                                        "workspace.activeClient = c; print('RESULT focused'); break; }")
                             .arg(pid)) == QLatin1String("focused");
}

qint64 PortalDesktopProbe::FocusedPid() {
    if (Desktop() == QLatin1String("gnome"))
        return ShellEval(
                   QStringLiteral("(() => { const w = global.display.focus_window; return w ? w.get_pid() : 0; })()"))
            .toLongLong();
    return RunKWinScript(
               QStringLiteral("print('RESULT ' + (workspace.activeClient ? workspace.activeClient.pid : 0));"))
        .toLongLong();
}

QString PortalDesktopProbe::ActiveTitle() {
    if (Desktop() == QLatin1String("gnome"))
        return ShellEval(QStringLiteral(
                             "(() => { const w = global.display.focus_window; return w ? w.get_title() : ''; })()"))
            .remove(QLatin1Char('"'));
    return RunKWinScript(
        QStringLiteral("print('RESULT ' + (workspace.activeClient ? workspace.activeClient.caption : ''));"));
}

QString PortalDesktopProbe::WindowTitles() {
    if (Desktop() == QLatin1String("gnome"))
        return ShellEval(QStringLiteral("global.get_window_actors().map(a => a.meta_window.get_title()).join(' | ')"));
    return RunKWinScript(QStringLiteral("print('RESULT ' + workspace.clientList().map(c => c.caption).join(' | '));"));
}

bool PortalDesktopProbe::HasWindowOf(qint64 pid) {
    if (Desktop() == QLatin1String("gnome"))
        return "true" ==
               ShellEval(
                   QStringLiteral("global.get_window_actors().some(a => a.meta_window.get_pid() === %1)").arg(pid));
    return RunKWinScript(
               QStringLiteral("print('RESULT ' + workspace.clientList().some(c => c.pid === %1));").arg(pid)) ==
           QLatin1String("true");
}

bool PortalDesktopProbe::HasWindow(const QString& title) {
    if (Desktop() == QLatin1String("gnome"))
        return "true" ==
               ShellEval(QStringLiteral("global.get_window_actors().some(a => a.meta_window.get_title() === %1)")
                             .arg(Literal(title)));
    return RunKWinScript(QStringLiteral("print('RESULT ' + workspace.clientList().some(c => c.caption === %1));")
                             .arg(Literal(title))) == QLatin1String("true");
}

std::optional<bool> PortalDesktopProbe::KeptAbove(qint64 pid, const QString& title) {
    const QString result =
        RunKWinScript(QStringLiteral("for (const c of workspace.clientList()) if (c.pid === %1 && c.caption === '%2') "
                                     "print('RESULT ' + c.keepAbove);")
                          .arg(pid)
                          .arg(title));
    if (result.isEmpty())
        return std::nullopt;
    return result == QLatin1String("true");
}

// KWin prints a script's print() lines into its log; each run marks its lines with a number of its own.
QString PortalDesktopProbe::RunKWinScript(const QString& source) {
    const QString name = QStringLiteral("quenlo-probe-%1-%2").arg(QCoreApplication::applicationPid()).arg(++scripts_);
    QString script = source;
    script.replace(QLatin1String("'RESULT "), QStringLiteral("'%1 ").arg(name));
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/kwin-XXXXXX.js"));
    if (!file.open())
        return {};
    file.write(script.toUtf8());
    file.close();
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusMessage load =
        QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), QStringLiteral("/Scripting"),
                                       QStringLiteral("org.kde.kwin.Scripting"), QStringLiteral("loadScript"));
    load << file.fileName() << name;
    const QDBusMessage loaded = bus.call(load);
    if (loaded.type() != QDBusMessage::ReplyMessage)
        return {};
    const int id = loaded.arguments().value(0).toInt();
    // KWin 5.27 puts the script at /<id>, later ones at /Scripting/Script<id>.
    for (const QString& path : {QStringLiteral("/%1").arg(id), QStringLiteral("/Scripting/Script%1").arg(id)}) {
        const QDBusMessage run = bus.call(QDBusMessage::createMethodCall(
            QStringLiteral("org.kde.KWin"), path, QStringLiteral("org.kde.kwin.Script"), QStringLiteral("run")));
        if (run.type() == QDBusMessage::ReplyMessage)
            break;
    }
    QString result;
    const QByteArray marker = (name + QLatin1Char(' ')).toUtf8();
    std::ignore = QTest::qWaitFor(
        [&] {
            const QByteArray log = ReadAll(Env("QUENLO_DESKTOP_LOG"));
            const qsizetype at = log.lastIndexOf(marker);
            if (at < 0)
                return false;
            const qsizetype end = log.indexOf('\n', at);
            result = QString::fromUtf8(log.mid(at + marker.size(), end < 0 ? -1 : end - at - marker.size())).trimmed();
            return true;
        },
        2000);
    QDBusMessage unload =
        QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), QStringLiteral("/Scripting"),
                                       QStringLiteral("org.kde.kwin.Scripting"), QStringLiteral("unloadScript"));
    unload << name;
    bus.call(unload);
    return result;
}

bool PortalDesktopProbe::Keys(const std::vector<int>& codes) {
    QStringList keys;
    for (int code : codes)
        keys << QString::number(code);
    return RunKeys(keys);
}

// Key by key, each once the field (empty and focused at first) shows the one before, as a user watches
// what they type: a field whose completion popup takes the focus loses keys that come while it opens.
bool PortalDesktopProbe::ChooseInFileDialog(const QString& path) {
    const QString answer = Ask(QStringLiteral("choose ") + QString::fromLatin1(path.toUtf8().toHex()));
    if (answer != QLatin1String("ok"))
        error_ = answer;
    return answer == QLatin1String("ok");
}

bool PortalDesktopProbe::AwaitShown(const QString& role, const QString& name) {
    QString word = role;
    const QString answer =
        Ask(QStringLiteral("shown %1 %2")
                .arg(word.replace(QLatin1Char(' '), QLatin1Char('_')), QString::fromLatin1(name.toUtf8().toHex())));
    if (answer != QLatin1String("ok"))
        error_ = answer;
    return answer == QLatin1String("ok");
}

QString PortalDesktopProbe::Error() const {
    return error_;
}

bool PortalDesktopProbe::RunKeys(const QStringList& keys) {
    return Ask(keys.join(QLatin1Char(' '))) == QLatin1String("ok");
}

QString PortalDesktopProbe::Ask(const QString& line) {
    if (!keyboard_) {
        keyboard_ = std::make_unique<QProcess>();
        keyboard_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        keyboard_->start(QStringLiteral("/usr/bin/python3"), {Env("QUENLO_DESKTOP_HELPER"), QStringLiteral("serve")});
        if (!keyboard_->waitForStarted(5000))
            return QStringLiteral("keyboard helper did not start");
    }
    keyboard_->write((line + QLatin1Char('\n')).toUtf8());
    // Waiting with events handled: this program is on the desktop's accessibility bus too (GNOME turns it
    // on for every program), and the helper's walks over the desktop's windows wait for its answer.
    if (!QTest::qWaitFor([this] { return keyboard_->canReadLine(); }, 20000))
        return QStringLiteral("keyboard helper did not answer");
    return QString::fromUtf8(keyboard_->readLine()).trimmed();
}

int PortalDesktopProbe::Consents() {
    return int(ReadAll(Env("QUENLO_CONSENT_LOG")).count('\n'));
}

} // namespace quenlo::test
