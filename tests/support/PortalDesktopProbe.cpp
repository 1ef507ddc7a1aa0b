#include "PortalDesktopProbe.h"

#include "platform/KWinScript.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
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
    // A browser may show its page before the desktop has mapped its window; KWin may list a window before it
    // takes the focus (under load it left another window active), as a user sees a click on a window still
    // coming up do nothing: the request goes again until KWin has made the window active.
    if (!QTest::qWaitFor([&] { return HasWindowOf(pid); }, 10000))
        return false;
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        const QString result = RunKWinScript(
            QStringLiteral("const c = workspace.clientList().find(c => c.pid === %1 && !c.popupWindow); "
                           "if (c) workspace.activeClient = c; "
                           "print('RESULT ' + (!c ? 'none' : workspace.activeClient === c ? 'focused' : 'refused'));")
                .arg(pid));
        if (result != QLatin1String("refused") || waited.elapsed() > 10000)
            return result == QLatin1String("focused");
        QTest::qWait(200);
    }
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
        RunKWinScript(QStringLiteral("const c = workspace.clientList().find(c => c.pid === %1 && c.caption === %2); "
                                     "print('RESULT ' + (c ? c.keepAbove : 'none'));")
                          .arg(pid)
                          .arg(Literal(title)));
    if (result.isEmpty() || result == QLatin1String("none"))
        return std::nullopt;
    return result == QLatin1String("true");
}

namespace {

// KWin prints a script's print() lines into its log as it runs the script in its event loop, which on a
// loaded machine can be seconds after the call that started it; the result is the line marked with the
// script's name, empty if KWin printed none within 15 s.
QString AwaitPrinted(const QString& name, qint64 logStart) {
    QFile log(Env("QUENLO_DESKTOP_LOG"));
    if (!log.open(QIODevice::ReadOnly) || !log.seek(logStart))
        return {};
    const QByteArray marker = (name + QLatin1Char(' ')).toUtf8();
    QByteArray seen;
    QString result;
    std::ignore = QTest::qWaitFor(
        [&] {
            seen += log.readAll();
            const qsizetype at = seen.indexOf(marker);
            const qsizetype end = at < 0 ? -1 : seen.indexOf('\n', at);
            if (end < 0)
                return false;
            result = QString::fromUtf8(seen.mid(at + marker.size(), end - at - marker.size())).trimmed();
            return true;
        },
        15000);
    return result;
}

} // namespace

// KWin prints a script's print() lines into its log; each run marks its lines with a number of its own.
QString PortalDesktopProbe::RunKWinScript(const QString& source) {
    // Unique in the process: a script that KWin numbered like another stays loaded under its name.
    static int scripts = 0;
    const QString name = QStringLiteral("quenlo-probe-%1-%2").arg(QCoreApplication::applicationPid()).arg(++scripts);
    QString script = source;
    script.replace(QLatin1String("'RESULT "), QStringLiteral("'%1 ").arg(name));
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/kwin-XXXXXX.js"));
    if (!file.open())
        return {};
    file.write(script.toUtf8());
    file.close();
    // Only what KWin logs from now on is searched: the log of a long test grows large.
    const qint64 logStart = QFileInfo(Env("QUENLO_DESKTOP_LOG")).size();
    const QString running = quenlo::RunKWinScript(file.fileName(), name);
    if (running.isEmpty())
        return {};
    const QString result = AwaitPrinted(name, logStart);
    UnloadKWinScript(running);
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
    // A long answer ("choose") says "step" as it goes; each step has the same limit. Waiting with events
    // handled: this program is on the desktop's accessibility bus too (GNOME turns it on for every
    // program), and the helper's walks over the desktop's windows wait for its answer.
    for (;;) {
        if (!QTest::qWaitFor([this] { return keyboard_->canReadLine(); }, 20000))
            return QStringLiteral("keyboard helper did not answer");
        const QString answer = QString::fromUtf8(keyboard_->readLine()).trimmed();
        if (answer != QLatin1String("step"))
            return answer;
    }
}

int PortalDesktopProbe::Consents() {
    return int(ReadAll(Env("QUENLO_CONSENT_LOG")).count('\n'));
}

} // namespace quenlo::test
