/*
 * Runs a real Chromium or Firefox on a form served from this process over local HTTP, and keeps
 * what the form last reported. Start prepares the profile, the server and the environment, then
 * Launch waits for the page's first report; Clear makes sense only after that. Each POST /state
 * passes from OnReadable to Answer, which updates state_ and replies with the number of clears
 * asked, the only way commands reach the page. Everything runs on Qt's event loop, so waits for
 * the page must keep it turning, as QTest::qWaitFor does. Notes gathered on the way explain a
 * failure through LoadHistory.
 */
#include "BrowserTarget.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <signal.h>
#include <unistd.h>

namespace quenlo::test {

namespace {

// Six fields (FIELDS stands for them); Tab moves on from a textarea, Return types a line break. The script reports the
// fields whenever one changes and every 50 ms, and takes the server's answer as the number of clears it wants. The
// focus counts only while the window has the keyboard focus. Each load of the page has a token of its own, and the
// page tells the server of its lifecycle events, so that a reload or a second tab shows.
const char kPage[] = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>quenlo browser form</title></head>
<body>
FIELDS
<script>
const fields = Array.from(document.querySelectorAll('textarea, input'));
const load = Date.now().toString(36) + '-' + Math.random().toString(36).slice(2);
const nav = performance.getEntriesByType('navigation')[0];
const how = (nav ? nav.type : 'unknown') + (document.wasDiscarded ? ', discarded before' : '');
function tell(event) {
  navigator.sendBeacon('/event', JSON.stringify({load: load, event: event}));
}
for (const e of ['beforeunload', 'pagehide', 'freeze', 'resume', 'visibilitychange'])
  addEventListener(e, () => tell(e + ' ' + document.visibilityState), {capture: true});
// Chromium that has just started says document.hasFocus() before its window is active, and drops the keys that
// come before the window's focus event: the window counts as focused from that event on (or from the start).
let active = document.hasFocus();
addEventListener('blur', e => { if (e.target === window) { active = false; tell('window blur'); } });
addEventListener('focus', e => { if (e.target === window) { active = true; tell('window focus'); } });
let keys = 0;
addEventListener('keydown', () => ++keys, {capture: true});
let cleared = 0;
let busy = false;
let again = false;
function state() {
  const i = fields.indexOf(document.activeElement);
  return JSON.stringify({load: load, how: how, history: history.length, keys: keys, cleared: cleared,
                         focus: active && document.hasFocus() && i >= 0 ? i + 1 : 0,
                         fields: fields.map(f => f.value)});
}
async function report() {
  if (busy) { again = true; return; }
  busy = true;
  try {
    const answer = await (await fetch('/state', {method: 'POST', body: state()})).json();
    if (answer.clear > cleared) {
      for (const f of fields) f.value = '';
      fields[0].focus();
      cleared = answer.clear;
      again = true;
    }
  } catch (e) {}
  busy = false;
  if (again) { again = false; report(); }
}
for (const f of fields) f.addEventListener('input', report);
addEventListener('focus', report);
setInterval(report, 50);
fields[0].focus();
</script></body></html>
)";

// Settings of a fresh Firefox profile: no first-run pages, notices or background requests.
const char kFirefoxPrefs[] = R"(user_pref("browser.shell.checkDefaultBrowser", false);
user_pref("browser.startup.homepage_override.mstone", "ignore");
user_pref("browser.startup.firstrunSkipsHomepage", true);
user_pref("browser.aboutwelcome.enabled", false);
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("datareporting.policy.firstRunURL", "");
user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);
user_pref("app.update.auto", false);
user_pref("app.normandy.enabled", false);
user_pref("extensions.update.enabled", false);
user_pref("browser.safebrowsing.malware.enabled", false);
user_pref("browser.safebrowsing.phishing.enabled", false);
user_pref("network.captive-portal-service.enabled", false);
user_pref("network.connectivity-service.enabled", false);
user_pref("browser.sessionstore.resume_from_crash", false);
user_pref("browser.translations.enable", false);
user_pref("browser.tabs.warnOnClose", false);
)";

// A field of the page by its kind (BrowserTarget.h); the single-line kinds are named by their kind.
QByteArray FieldHtml(const QString& kind) {
    // An empty or unknown kind falls through to the textarea at the end, which carries no label.
    // The oninput attributes are set while the page is parsed, before the script adds its own
    // input listener, so a report already holds the altered value. Setting value from script
    // raises no new input event, so they do not loop.
    const QByteArray label = " aria-label=\"" + kind.toUtf8() + "\"";
    if (kind == QLatin1String("upper"))
        return "<input" + label + " oninput=\"this.value = this.value.toUpperCase()\">";
    if (kind == QLatin1String("max5"))
        return "<input" + label + " maxlength=\"5\">";
    // The doubled backslash reaches the page as \p{L}, any letter in Unicode, which JavaScript
    // understands only with the u flag.
    if (kind == QLatin1String("noletters"))
        return "<input" + label + " oninput=\"this.value = this.value.replace(/\\p{L}/gu, '')\">";
    if (kind == QLatin1String("password"))
        return "<input type=\"password\"" + label + ">";
    return "<textarea rows=\"2\" cols=\"60\"></textarea>";
}

// Asks which platform the test program itself runs on, so that the browser's window opens on the
// same desktop. It needs the application object to exist.
bool WaylandDesktop() {
    return QGuiApplication::platformName() == QLatin1String("wayland");
}

} // namespace

// Empty when the browser is not installed, which Start turns into its error. For Firefox the ESR
// build is preferred and the plain one is the fallback.
QString BrowserTarget::Program(Browser browser) {
    if (browser == Browser::Chromium)
        return QStandardPaths::findExecutable(QStringLiteral("chromium"));
    QString path = QStandardPaths::findExecutable(QStringLiteral("firefox-esr"));
    return path.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("firefox")) : path;
}

QString BrowserTarget::Name(Browser browser) {
    return browser == Browser::Chromium ? QStringLiteral("chromium") : QStringLiteral("firefox");
}

// Only wires the server up; nothing listens or runs until Start.
BrowserTarget::BrowserTarget(Browser browser, QStringList kinds, QStringList extraArgs)
    : browser_(browser), kinds_(std::move(kinds)), extraArgs_(std::move(extraArgs)) {
    QObject::connect(&server_, &QTcpServer::newConnection, [this] { OnConnection(); });
}

// The browser is asked to quit first, so that it removes what it made (Chromium's singleton folder); it runs in a
// process group of its own, so that helpers it leaves end with it.
BrowserTarget::~BrowserTarget() {
    // The page's connections go first: their handlers use members that are gone before the server.
    for (QTcpSocket* socket : server_.findChildren<QTcpSocket*>()) {
        // Deleting a connected socket can emit disconnected, whose handler would touch pending_;
        // cutting its signals first prevents that.
        socket->disconnect();
        delete socket;
    }
    // Without a process processId() is 0, and kill with 0 would signal the test's own process
    // group.
    if (process_.state() == QProcess::NotRunning)
        return;
    const pid_t group = pid_t(process_.processId());
    // Only the browser's main process is asked, so that it can shut its helpers down in order.
    // After 10 seconds the whole group is killed.
    kill(group, SIGTERM);
    if (!process_.waitForFinished(10000))
        kill(-group, SIGKILL);
    process_.waitForFinished(5000);
    // The group can outlive its leader, so this catches helpers left after a normal exit too. With
    // none left, kill merely fails.
    kill(-group, SIGKILL);
}

// The address goes last, after extraArgs_. The profile folder here must be the one where Start
// writes user.js. The first two Firefox options keep it from handing the address to a Firefox that
// is already running.
QStringList BrowserTarget::Arguments(const QString& url) const {
    const QString dir = profile_.path();
    if (browser_ == Browser::Firefox)
        return QStringList{QStringLiteral("--no-remote"), QStringLiteral("--new-instance"), QStringLiteral("--profile"),
                           dir + QStringLiteral("/profile")}
               << extraArgs_ << url;
    // Logging to stderr puts Chromium's messages into browser.log, where LogTail finds them.
    QStringList args{QStringLiteral("--user-data-dir=") + dir + QStringLiteral("/profile"),
                     QStringLiteral("--no-first-run"),
                     QStringLiteral("--no-default-browser-check"),
                     QStringLiteral("--disable-background-networking"),
                     QStringLiteral("--disable-component-update"),
                     QStringLiteral("--disable-sync"),
                     QStringLiteral("--disable-quic"),
                     QStringLiteral("--password-store=basic"),
                     QStringLiteral("--enable-logging=stderr"),
                     QStringLiteral("--ozone-platform=") +
                         (WaylandDesktop() ? QStringLiteral("wayland") : QStringLiteral("x11"))};
    // Its sandbox refuses to run as root.
    if (geteuid() == 0)
        args << QStringLiteral("--no-sandbox");
    return args << extraArgs_ << url;
}

// On false, error_ says why. The checks go from cheap to costly, and the browser is started only
// once the server listens and the profile is complete.
bool BrowserTarget::Start(int timeoutMs) {
    const QString program = Program(browser_);
    if (program.isEmpty()) {
        error_ = Name(browser_) + QStringLiteral(" is not installed (tools/install-deps.sh --test installs it)");
        return false;
    }
    if (!profile_.isValid() || !tmp_.isValid()) {
        error_ = QStringLiteral("cannot make a profile folder in %1: %2")
                     .arg(QDir::tempPath(), profile_.isValid() ? tmp_.errorString() : profile_.errorString());
        return false;
    }
    // No port is given, so the system picks a free one and test programs can run side by side;
    // Launch reads it back for the address.
    if (!server_.listen(QHostAddress::LocalHost)) {
        error_ = QStringLiteral("cannot serve the page on 127.0.0.1: ") + server_.errorString();
        return false;
    }
    // Firefox reads user.js as it starts, so the file must be written before Launch.
    if (browser_ == Browser::Firefox) {
        QFile prefs(profile_.path() + QStringLiteral("/profile/user.js"));
        if (!QDir().mkpath(profile_.path() + QStringLiteral("/profile")) || !prefs.open(QIODevice::WriteOnly) ||
            prefs.write(kFirefoxPrefs) < 0) {
            error_ = QStringLiteral("cannot write the Firefox profile in ") + profile_.path();
            return false;
        }
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), profile_.path());
    // The browser's own temporary folders, which it leaves when it is killed, go with this object.
    env.insert(QStringLiteral("TMPDIR"), tmp_.path());
    env.insert(QStringLiteral("MOZ_ENABLE_WAYLAND"), WaylandDesktop() ? QStringLiteral("1") : QStringLiteral("0"));
    // With WAYLAND_DISPLAY still set, a browser could find the Wayland session even though the
    // test runs on X11.
    if (!WaylandDesktop()) {
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("x11"));
    }
    // Applied last, so a caller's variables win over those set above.
    for (auto it = environment_.cbegin(); it != environment_.cend(); ++it)
        env.insert(it.key(), it.value());
    process_.setProcessEnvironment(env);
    // Both streams share one file: stdout empties it at each start, and stderr must append so as
    // not to overwrite it.
    process_.setStandardOutputFile(profile_.path() + QStringLiteral("/browser.log"));
    process_.setStandardErrorFile(profile_.path() + QStringLiteral("/browser.log"), QIODevice::Append);
    // Runs in the child before the browser is executed. It makes the browser's process ID its
    // group ID too, which the destructor relies on for kill(-group).
    process_.setChildProcessModifier([] { setpgid(0, 0); });
    if (Launch(program, timeoutMs))
        return true;
    // A Wayland Firefox crashed within a second of its start now and then in the ThreadSanitizer stage (twice in
    // two runs of the suite), before the page and before any key of ours; never in 400 starts outside the tests.
    // Such a crash is said and the browser started once more; any other failure to show the page stands.
    if (reports_ > 0 || process_.exitStatus() != QProcess::CrashExit || clock_.elapsed() > 10000)
        return false;
    // Printed before the second launch, because error_ holds the end of the crashed run's log and
    // that launch empties the file.
    std::fprintf(stderr, "note: %s\n", qPrintable(error_));
    return Launch(program, timeoutMs);
}

// Used for the first start and for the one repeat. The server stays up between them, so both get
// the same address.
bool BrowserTarget::Launch(const QString& program, int timeoutMs) {
    const QString url = QStringLiteral("http://127.0.0.1:%1/").arg(server_.serverPort());
    // Restarted at each launch, so the times in the notes and in Ending count from the latest one.
    clock_.start();
    process_.start(program, Arguments(url));
    if (!process_.waitForStarted(10000)) {
        error_ = QStringLiteral("cannot start %1: %2").arg(program, process_.errorString());
        return false;
    }
    // The wait also ends when the browser does, so a crash need not use up the timeout. In that
    // case the wait itself succeeds, and the second test, reports_ == 0, is what makes it a
    // failure.
    if (!QTest::qWaitFor([&] { return reports_ > 0 || process_.state() == QProcess::NotRunning; }, timeoutMs) ||
        reports_ == 0) {
        // The last two texts go in with a single arg call, so a %1 inside the browser's log is not
        // taken for a place to fill.
        error_ = Name(browser_) + QStringLiteral(" did not show the page within %1 s%2; its log ends:\n%3")
                                      .arg(timeoutMs / 1000)
                                      .arg(Ending(), LogTail());
        return false;
    }
    return true;
}

// Clears are counted rather than flagged, so an old report cannot pass for a new clear. The first
// call makes clearAsked_ 1, the next reply carries 1, the page empties its fields since 1 > 0, and
// its following report says cleared 1.
bool BrowserTarget::Clear(int timeoutMs) {
    const int wanted = ++clearAsked_;
    Note(QStringLiteral("clear %1 asked").arg(wanted));
    return QTest::qWaitFor(
        [&] {
            // The number alone is not enough: the fields must also be empty and the first one
            // focused in an active window, so that keys sent next land there.
            return clearDone_ >= wanted && state_.focus == 1 &&
                   std::all_of(state_.fields.begin(), state_.fields.end(),
                               [](const QString& f) { return f.isEmpty(); });
        },
        timeoutMs);
}

// Called by Answer once state_ holds the new report; lastFields_ and lastFocus_ still hold the one
// before, which is what makes the comparison possible. Only changes worth reading are noted, as
// reports come many times a second.
void BrowserTarget::TakeReport(const QJsonObject& report) {
    ++reports_;
    keysDown_ = report.value(QLatin1String("keys")).toInt();
    // The form's course: where the focus goes, a field that loses text, a pause in the reports.
    QStringList lengths;
    for (const QString& f : state_.fields)
        lengths << QString::number(f.size());
    const QString shape = QStringLiteral("focus %1, lengths %2, %3 keys down so far")
                              .arg(state_.focus)
                              .arg(lengths.join(QLatin1Char(' ')))
                              .arg(keysDown_);
    const qint64 now = clock_.elapsed();
    // The page reports every 50 ms, so over 300 ms means about six were missed. A last report at
    // 1000 ms and this one at 1450 ms note a pause of 450 ms.
    if (now - lastReport_ > 300)
        Note(QStringLiteral("no report for %1 ms").arg(now - lastReport_));
    lastReport_ = now;
    bool shorter = false;
    // Before the first report lastFields_ is empty, so the shorter list sets the bound. "abc"
    // becoming "ab" counts as a loss; text that grows, or changes at equal length, does not.
    for (int i = 0; i < std::min(state_.fields.size(), lastFields_.size()); ++i)
        shorter = shorter || state_.fields[i].size() < lastFields_[i].size();
    if (state_.focus != lastFocus_ || shorter)
        Note(QStringLiteral("report %1: %2").arg(reports_).arg(shape));
    lastFocus_ = state_.focus;
    lastFields_ = state_.fields;
    const QString load = report.value(QLatin1String("load")).toString();
    if (loads_.contains(load))
        return;
    // A token's position here plus one is the load's number in the notes, so the order must not
    // change. A second entry means that the page was reloaded or opened twice.
    loads_ << load;
    Note(QStringLiteral("load %1 reports first: %2, history %3, cleared %4, focus %5")
             .arg(loads_.size())
             .arg(report.value(QLatin1String("how")).toString())
             .arg(report.value(QLatin1String("history")).toInt())
             .arg(report.value(QLatin1String("cleared")).toInt())
             .arg(report.value(QLatin1String("focus")).toInt()));
}

void BrowserTarget::Note(const QString& line) {
    events_ << QStringLiteral("%1 ms: %2").arg(clock_.elapsed()).arg(line);
}

// Meant for the message of a failed test: the notes in order, then the end of the browser's log.
QString BrowserTarget::LoadHistory() const {
    return QStringLiteral("the page loaded %1 times (%2 reports, the last %3 ms ago); the server saw:\n  %4\nthe "
                          "browser's log ends:\n%5")
        .arg(loads_.size())
        .arg(reports_)
        .arg(clock_.elapsed() - lastReport_)
        .arg(events_.join(QStringLiteral("\n  ")), LogTail());
}

// How the browser's process ended, if it has; a crash names its dump, which the browser leaves in TMPDIR.
QString BrowserTarget::Ending() const {
    if (process_.state() != QProcess::NotRunning)
        return QString();
    // The time is read when this is called, so it is close to the real end only when asked right
    // away, as Launch does.
    if (process_.exitStatus() == QProcess::NormalExit)
        return QStringLiteral(" (it exited with code %1 after %2 ms)").arg(process_.exitCode()).arg(clock_.elapsed());
    const QStringList dumps = QDir(tmp_.path()).entryList({QStringLiteral("*.dmp")}, QDir::Files);
    return QStringLiteral(" (it crashed after %1 ms%2)")
        .arg(clock_.elapsed())
        .arg(dumps.isEmpty() ? QString() : QStringLiteral(", leaving ") + dumps.join(QStringLiteral(", ")));
}

QString BrowserTarget::LogTail() const {
    QFile log(profile_.path() + QStringLiteral("/browser.log"));
    if (!log.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray text = log.readAll();
    // The last 2000 bytes, or all of a shorter log. The cut may split a UTF-8 character, which
    // then shows as a replacement mark.
    return QString::fromUtf8(text.right(2000));
}

QByteArray BrowserTarget::Page() const {
    QByteArray fields;
    // The page has six fields whatever was asked: missing kinds become textareas, and kinds after
    // the sixth are ignored.
    for (int i = 0; i < 6; ++i)
        fields += (i ? "<br>" : "") + FieldHtml(i < kinds_.size() ? kinds_[i] : QString());
    // The match is case-sensitive, so the script's own "fields" stays as it is.
    return QByteArray(kPage).replace("FIELDS", fields);
}

void BrowserTarget::OnConnection() {
    // One signal may stand for several waiting connections, so the queue is emptied. The sockets
    // are children of server_, which is how the destructor finds them.
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::readyRead, [this, socket] { OnReadable(socket); });
        QObject::connect(socket, &QTcpSocket::disconnected, [this, socket] {
            pending_.remove(socket);
            // The socket is still emitting its signal here, so it may not be deleted at once.
            socket->deleteLater();
        });
    }
}

// One request a connection: headers, then a body of Content-Length bytes.
void BrowserTarget::OnReadable(QTcpSocket* socket) {
    // A request may arrive in pieces, so the bytes are gathered per socket and each call starts
    // over from the whole; both early returns just wait for more.
    QByteArray& data = pending_[socket];
    data += socket->readAll();
    const qsizetype headerEnd = data.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    qsizetype length = 0;
    // A request without this header, such as a GET, has length 0 and is complete at the blank
    // line. Header names may come in any case, and trimmed() drops the carriage return left by the
    // split.
    for (const QByteArray& line : data.left(headerEnd).split('\n')) {
        if (line.toLower().startsWith("content-length:"))
            length = line.mid(15).trimmed().toLongLong();
    }
    // The 4 is the blank line's "\r\n\r\n": headers of 120 bytes and a body of 80 need 204 bytes.
    if (data.size() < headerEnd + 4 + length)
        return;
    const QByteArray request = data.left(data.indexOf("\r\n"));
    const QByteArray body = data.mid(headerEnd + 4, length);
    // State reports are left out, since twenty a second would bury the other notes.
    if (!request.startsWith("POST /state ")) {
        // What says why the browser asks: a reload, a prefetch, a new tab.
        QString line = QString::fromLatin1(request);
        for (const QByteArray& header : data.left(headerEnd).split('\n')) {
            const QByteArray name = header.left(header.indexOf(':')).toLower();
            if (name.startsWith("sec-") || name == "cache-control" || name == "pragma" || name == "referer" ||
                name == "purpose")
                line += QStringLiteral("; ") + QString::fromLatin1(header.trimmed());
        }
        Note(line);
    }
    // Must come before Answer, which closes the connection: the disconnected handler removes this
    // entry from pending_, and data would then refer to nothing. request and body are copies and
    // stay valid.
    data.clear();
    Answer(socket, request, body);
}

// The form is the default reply, and the branches replace it. Only the exact path "/" gets it;
// other requests, such as one for an icon, get a 404 so that they do not count as a page load.
void BrowserTarget::Answer(QTcpSocket* socket, const QByteArray& request, const QByteArray& body) {
    QByteArray type = "text/html; charset=utf-8";
    QByteArray reply = Page();
    if (request.startsWith("POST /state ")) {
        // A body that is not JSON gives an empty object, and so a report with focus 0 and no
        // fields.
        const QJsonObject report = QJsonDocument::fromJson(body).object();
        state_.focus = report.value(QLatin1String("focus")).toInt();
        state_.fields.clear();
        for (const QJsonValue& v : report.value(QLatin1String("fields")).toArray())
            state_.fields << v.toString();
        // Taken as reported, even if lower than before: a reloaded page starts again at 0, and if
        // clears were asked earlier, the reply makes it clear once more and catch up.
        clearDone_ = report.value(QLatin1String("cleared")).toInt();
        TakeReport(report);
        type = "application/json";
        reply = QJsonDocument(QJsonObject{{QStringLiteral("clear"), clearAsked_}}).toJson(QJsonDocument::Compact);
    } else if (request.startsWith("POST /event ")) {
        const QJsonObject event = QJsonDocument::fromJson(body).object();
        // An event can arrive before its page's first report; indexOf then gives -1 and the note
        // says load 0.
        Note(QStringLiteral("load %1: %2")
                 .arg(loads_.indexOf(event.value(QLatin1String("load")).toString()) + 1)
                 .arg(event.value(QLatin1String("event")).toString()));
        type = "text/plain";
        reply.clear();
    } else if (!request.startsWith("GET / ")) {
        socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
        return;
    }
    // no-store makes a reload fetch the form again, so that it shows among the notes. The length
    // counts bytes, not characters, as reply is already UTF-8.
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nCache-Control: no-store\r\nContent-Length: " +
                  QByteArray::number(reply.size()) + "\r\nConnection: close\r\n\r\n" + reply);
    // Closes only after the written bytes have gone out, so the reply is not cut off.
    socket->disconnectFromHost();
}

} // namespace quenlo::test
