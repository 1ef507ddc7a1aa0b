/*
 * Opens a keyboard session with the desktop portal as a chain of three asynchronous requests:
 * Start() sends the first, and OnResponse() sends the next one or, after the last, shares the
 * session's path and emits Finished. step_ tells which answer is awaited and is None while no
 * attempt is under way. sessionPath_ is filled by the first answer, but the handle gets the path
 * only at the end, so a half-made session does not count as open. Ending a session, from here or
 * from the desktop, goes through ForgetSession(), which empties both.
 */
#include "typing/portal/PortalSession.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QFile>
#include <QLoggingCategory>
#include <QSettings>
#include <atomic>

namespace quenlo {

namespace {

Q_LOGGING_CATEGORY(lcPortal, "quenlo.portal", QtWarningMsg)

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.RemoteDesktop");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
const QString kSession = QStringLiteral("org.freedesktop.portal.Session");
const QString kTokenKey = QStringLiteral("portal/restoreToken");

constexpr uint kKeyboard = 1;
constexpr uint kPersistUntilRevoked = 2;
constexpr uint kCancelled = 1;

// Request and session paths are made of these tokens: unique in the process, whatever the sessions.
QString NextToken() {
    static std::atomic<int> next{0};
    return QStringLiteral("quenlo%1").arg(++next);
}

QDBusConnection Bus() {
    return QDBusConnection::sessionBus();
}

// The restore token lets the desktop skip its consent dialog; it is kept where only the user reads it.
QSettings& Settings() {
    static QSettings settings(QStringLiteral("Brisvane"), QStringLiteral("quenlo"));
    return settings;
}

void KeepToken(const QString& token) {
    Settings().setValue(kTokenKey, token);
    // The file has to be written out before its permissions are narrowed, or there may be no file
    // yet.
    Settings().sync();
    QFile::setPermissions(Settings().fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace

PortalSession::PortalSession(std::shared_ptr<PortalHandle> handle, QObject* parent)
    : QObject(parent), handle_(std::move(handle)) {}

PortalSession::~PortalSession() {
    Close();
}

// Blocks the calling thread for up to ten seconds if the portal is slow. An error reply, an empty
// one or a value that is not a number all come out as 0.
uint PortalSession::Version() {
    QDBusConnection bus = Bus();
    if (!bus.isConnected() || !bus.interface())
        return 0;
    QDBusMessage get = QDBusMessage::createMethodCall(
        kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << kInterface << QStringLiteral("version");
    const QDBusMessage reply = bus.call(get, QDBus::Block, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return 0;
    return reply.arguments().first().value<QDBusVariant>().variant().toUInt();
}

void PortalSession::Start() {
    // An open session is reported at once, from inside this call, so receivers must be connected
    // before Start().
    if (Open()) {
        emit Finished(true, {});
        return;
    }
    if (step_ != Step::None)
        return; // under way: Finished follows
    version_ = Version();
    if (version_ == 0) {
        emit Finished(false, QStringLiteral("The desktop's remote-desktop portal (%1) does not answer, so nothing can "
                                            "be typed.")
                                 .arg(kInterface));
        return;
    }
    QVariantMap options{{QStringLiteral("session_handle_token"), NextToken()}};
    Request(Step::Create, QStringLiteral("CreateSession"), {}, options);
}

// Every request answers on a Response signal at a path made of our bus name and the token: subscribed
// before the call, so that no answer is missed.
void PortalSession::Request(Step step, const QString& method, const QVariantList& args, QVariantMap options) {
    const QString token = NextToken();
    // A bus name such as ":1.42" becomes "1_42" here, so with token "quenlo7" the path ends in
    // "/request/1_42/quenlo7".
    QString sender = Bus().baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    requestPath_ = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
    Bus().connect(kService, requestPath_, kRequest, QStringLiteral("Response"), this,
                  SLOT(OnResponse(uint, QVariantMap)));
    options.insert(QStringLiteral("handle_token"), token);
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
    QVariantList arguments = args;
    arguments << options;
    // Start takes the session, the parent window and the options, so the empty string goes between
    // the two arguments already there.
    if (method == QLatin1String("Start"))
        arguments.insert(1, QString()); // parent window: none
    call.setArguments(arguments);
    step_ = step;
    auto* watcher = new QDBusPendingCallWatcher(Bus().asyncCall(call), this);
    // A successful reply is not acted on, as the outcome arrives through Response; only a call
    // that failed outright ends the attempt here.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, method](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        if (w->isError())
            Fail(QStringLiteral("The desktop refused to start typing (%1: %2).").arg(method, w->error().message()));
    });
}

void PortalSession::OnResponse(uint code, const QVariantMap& results) {
    // Unsubscribed first, because the next Request() overwrites requestPath_ and the old path
    // would be lost.
    Bus().disconnect(kService, requestPath_, kRequest, QStringLiteral("Response"), this,
                     SLOT(OnResponse(uint, QVariantMap)));
    if (code != 0) {
        Fail(code == kCancelled ? QStringLiteral("Permission to type into other windows was not given on the desktop's "
                                                 "dialog, so nothing was typed. Press \"Start Auto Typing\" again and "
                                                 "allow it (\"Allow remote interaction\", then \"Share\").")
                                : QStringLiteral("The desktop refused to let this tool type into other windows."));
        return;
    }
    switch (step_) {
    case Step::Create: {
        sessionPath_ = results.value(QStringLiteral("session_handle")).toString();
        Bus().connect(kService, sessionPath_, kSession, QStringLiteral("Closed"), this, SLOT(OnClosed()));
        QVariantMap options{{QStringLiteral("types"), kKeyboard}};
        // A version 1 portal gets neither option. With no stored token, restore_token is left out
        // rather than sent empty.
        if (version_ >= 2) {
            options.insert(QStringLiteral("persist_mode"), kPersistUntilRevoked);
            if (const QString token = Settings().value(kTokenKey).toString(); !token.isEmpty())
                options.insert(QStringLiteral("restore_token"), token);
        }
        Request(Step::Select, QStringLiteral("SelectDevices"), {QVariant::fromValue(QDBusObjectPath(sessionPath_))},
                options);
        return;
    }
    case Step::Select:
        Request(Step::Start, QStringLiteral("Start"), {QVariant::fromValue(QDBusObjectPath(sessionPath_))}, {});
        return;
    case Step::Start:
        step_ = Step::None;
        if (!(results.value(QStringLiteral("devices")).toUInt() & kKeyboard)) {
            Fail(QStringLiteral("The desktop did not allow this tool a keyboard, so nothing can be typed."));
            return;
        }
        // A new token replaces the stored one and is offered when the next session is set up; an
        // empty one leaves the stored token as it is.
        if (const QString token = results.value(QStringLiteral("restore_token")).toString(); !token.isEmpty())
            KeepToken(token);
        // From here Open() is true and the worker can read the path; this comes before Finished so
        // that its receivers already find the session open.
        handle_->Set(sessionPath_);
        emit Finished(true, {});
        return;
    case Step::None:
        return;
    }
}

void PortalSession::Fail(const QString& message) {
    if (step_ == Step::None)
        return;
    step_ = Step::None;
    Close();
    emit Finished(false, message);
}

// The desktop ended the session (the user stopped it, or the portal went away): the next run asks anew.
void PortalSession::OnClosed() {
    qCInfo(lcPortal) << "the desktop closed the remote-typing session" << sessionPath_;
    ForgetSession();
    // Must follow ForgetSession(), whose Set({}) clears the flag that this call sets.
    handle_->SetClosedByDesktop();
}

void PortalSession::Close() {
    if (sessionPath_.isEmpty())
        return;
    // Waits up to two seconds for the portal; the reply is not checked, and the session is
    // forgotten either way.
    Bus().call(QDBusMessage::createMethodCall(kService, sessionPath_, kSession, QStringLiteral("Close")), QDBus::Block,
               2000);
    ForgetSession();
}

void PortalSession::ForgetSession() {
    // The signal is disconnected while the path is still known, as the subscription is identified
    // by it.
    if (!sessionPath_.isEmpty())
        Bus().disconnect(kService, sessionPath_, kSession, QStringLiteral("Closed"), this, SLOT(OnClosed()));
    sessionPath_.clear();
    handle_->Set({});
}

} // namespace quenlo
