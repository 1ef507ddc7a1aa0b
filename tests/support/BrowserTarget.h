#pragma once
// A web form as a typing target: Chromium or Firefox, started on the current desktop (X11, or natively
// on Wayland) with a fresh profile, shows a page of six multi-line fields served here on 127.0.0.1. The
// page's script posts the fields and which one has the focus back to this server as they change, so a
// test reads the form without any browser automation; it also empties the fields and focuses the first
// one when asked (Clear). One browser process for the life of the object.

#include "FormTargetClient.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QProcess>
#include <QString>
#include <QTcpServer>
#include <QTemporaryDir>

class QJsonObject;
class QTcpSocket;

namespace quenlo::test {

enum class Browser { Chromium, Firefox };

class BrowserTarget {
public:
    // kinds: field n is of kinds[n] ("upper", "max5", "noletters", "password" as in FormTarget.cpp;
    // otherwise a multi-line field); extraArgs go to the browser, before the page's address.
    explicit BrowserTarget(Browser browser, QStringList kinds = {}, QStringList extraArgs = {});
    ~BrowserTarget();
    BrowserTarget(const BrowserTarget&) = delete;
    BrowserTarget& operator=(const BrowserTarget&) = delete;

    // The browser's program on PATH, empty when it is not installed.
    static QString Program(Browser browser);
    static QString Name(Browser browser);

    // Set in the browser's environment only, before Start.
    void AddEnvironment(const QString& name, const QString& value) { environment_.insert(name, value); }
    // Starts the browser on the page and waits until the page has reported; false (with Error()) when
    // it did not come up.
    bool Start(int timeoutMs = 60000);
    // The fields as the page last reported them; focus 0 while the browser window has no keyboard focus.
    FormState Dump() const { return state_; }
    // The keys that have reached the page so far (keydown events), as it last reported.
    int KeysDown() const { return keysDown_; }
    // Empties the fields and puts the focus into field 1; waits until the page reports it so (which
    // needs the browser window to have the keyboard focus).
    bool Clear(int timeoutMs = 10000);
    qint64 Pid() const { return process_.processId(); }
    QString Error() const { return error_; }
    // How many times the page has loaded: a reload, a second tab or window on it, each starts its script
    // anew. The form is only what the test typed while this is 1.
    int Loads() const { return int(loads_.size()); }
    // Each load (when, how the browser says it came), the requests and the page's lifecycle events,
    // and the browser's log.
    QString LoadHistory() const;
    // Adds a line, with its time, to that history.
    void Note(const QString& line);

private:
    void OnConnection();
    void OnReadable(QTcpSocket* socket);
    void Answer(QTcpSocket* socket, const QByteArray& request, const QByteArray& body);
    void TakeReport(const QJsonObject& report);
    QStringList Arguments(const QString& url) const;
    bool Launch(const QString& program, int timeoutMs);
    QString Ending() const;
    QString LogTail() const;
    QByteArray Page() const;

    Browser browser_;
    QStringList kinds_;
    QStringList extraArgs_;
    QHash<QString, QString> environment_;
    QTemporaryDir profile_;
    QTemporaryDir tmp_; // the browser's TMPDIR
    QTcpServer server_;
    QHash<QTcpSocket*, QByteArray> pending_;
    QProcess process_;
    FormState state_;
    int reports_ = 0;
    int keysDown_ = 0;
    int clearAsked_ = 0; // the page empties its fields while this exceeds what it has done
    int clearDone_ = 0;  // what the page last said it has done
    QElapsedTimer clock_;
    QStringList loads_; // the page's load tokens, in the order they first reported
    qint64 lastReport_ = 0;
    int lastFocus_ = 0;
    QStringList lastFields_;
    QStringList events_; // requests other than reports, load changes and lifecycle events, with their time
    QString error_;
};

} // namespace quenlo::test
