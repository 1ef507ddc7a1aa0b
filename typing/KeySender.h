#pragma once
// The keystroke sender: types key sequences into whatever window has the keyboard focus. One small
// interface with several backends (X11, Windows, a recording one for tests, a no-op fallback), chosen by
// CreateKeySender. Send returns at once; the keys go out in order without stalling the event loop, and
// AllSent tells when everything handed over has really gone out. The sender does not choose the target;
// it only refuses to type into the tool's own windows and, once told, into any window but the target.

#include "typing/KeyAction.h"
#include "typing/OwnKeyGuard.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <mutex>

namespace quenlo {

// Ok, or failed with a message a user can read.
struct KeyResult {
    bool ok = true;
    QString message;

    static KeyResult Ok() { return {}; }
    static KeyResult Failed(QString message) { return {false, std::move(message)}; }
    explicit operator bool() const { return ok; }
};

class KeySender : public QObject {
    Q_OBJECT
public:
    explicit KeySender(QObject* parent = nullptr) : QObject(parent) {}

    // Short name of the backend ("x11", "windows", "recording", "none").
    virtual QString BackendName() const = 0;
    // Whether this backend can type here; the message says why not.
    virtual KeyResult Available() const = 0;
    // Starts a run for one row: plans the cell texts (plain texts, not key sequences) and fails, naming
    // them, when some of their characters cannot be typed. Nothing is typed and nothing on the desktop
    // changes yet; the keyboard is set up just before the first key. A run left open is ended first.
    virtual KeyResult Prepare(const QStringList& cellTexts) = 0;
    // Queues a key sequence and returns at once. An invalid sequence, or one sent while the tool's own
    // window has the focus, is refused whole. An empty sequence sends nothing.
    virtual KeyResult Send(const QString& keySequence) = 0;
    // Ends the run once everything queued has gone out; keymap and locks are then restored (RunEnded).
    virtual void EndRun() = 0;
    // Drops whatever is still queued, lets go of every key and restores keymap and locks (RunEnded).
    virtual void Cancel() = 0;
    // True while keys handed over have not all gone out yet.
    virtual bool Busy() const = 0;
    // The top-level window that has the keyboard focus now, or 0 when none or unknown.
    virtual WindowId FocusedWindow() const = 0;
    // Whether keys may go out now. Some desktops first ask the user's consent: OpenSession asks, and
    // SessionOpened says how it went (at once where the session is open already).
    virtual bool SessionOpen() const { return true; }
    // Whether the desktop closed the session that was open; OpenSession then asks for a new one.
    virtual bool SessionClosedByDesktop() const { return false; }
    virtual void OpenSession() { emit SessionOpened(true, {}); }

    // Declares the tool's own top-level windows; a window of this process is always counted as own.
    void SetOwnWindows(const QList<WindowId>& windows);
    // Once set (not 0), a sequence is typed only while this window has the focus; otherwise sending stops
    // with SendFailed. 0 lifts the restriction.
    void SetTargetWindow(WindowId window);

signals:
    // Everything handed over so far has been sent (the queue ran empty).
    void AllSent();
    // Sending stopped: the message says why. What was still queued is dropped.
    void SendFailed(const QString& message);
    // A run ended (EndRun or Cancel) and the keyboard is as it was before the run.
    void RunEnded();
    // The answer to OpenSession: opened, or not with a message a user can read.
    void SessionOpened(bool ok, const QString& message);

protected:
    bool IsOwnWindow(WindowId window) const;
    WindowId TargetWindow() const;
    // A backend holds these while its keys are going out: key events that reach the tool's own windows
    // meanwhile are swallowed (OwnKeyGuard).
    void HoldOwnKeys() { ownKeys_.Hold(); }
    // tailMs and fenceKey: see OwnKeyGuard::Release.
    void ReleaseOwnKeys(int tailMs = OwnKeyGuard::kTailMs, int fenceKey = 0) { ownKeys_.Release(tailMs, fenceKey); }

private:
    OwnKeyGuard ownKeys_;
    mutable std::mutex windowsMutex_;
    QList<WindowId> ownWindows_;
    WindowId targetWindow_ = 0;
};

} // namespace quenlo
