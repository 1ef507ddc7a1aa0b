#pragma once
// Drives quenlo_form_target (see FormTarget.cpp) from a test or bench: starts it on the current display,
// waits until its first field has the focus, and reads back what its fields received.

#include <QJsonArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <optional>

namespace quenlo::test {

struct FormState {
    int focus = 0; // 1-based field with the focus, 0 for none
    QStringList fields;
};

class FormTargetClient {
public:
    // program: path of quenlo_form_target (the QUENLO_FORM_TARGET macro in tests that link the client).
    explicit FormTargetClient(QString program = QString());
    ~FormTargetClient();

    // Sets a variable for the form's process alone, before Start.
    void AddEnvironment(const QString& name, const QString& value);
    // Starts the form and waits until it is ready; false (with Error()) when it did not come up.
    bool Start(const QStringList& extraArgs = {}, int timeoutMs = 10000);
    // The form's state; empty when the form did not answer in time.
    FormState Dump();
    // As Dump, but nothing when the form did not answer in time.
    std::optional<FormState> TryDump();
    bool Clear();
    qint64 Pid() const { return process_.processId(); }
    // Stops the form's process from running (it reads no input meanwhile), and lets it go on again
    // (FormTargetSuspend*.cpp: a signal on POSIX, the process's threads on Windows).
    bool Suspend();
    bool Resume();
    quint64 Window() const { return window_; }
    QString Error() const { return error_; }

private:
    QByteArray Request(const QByteArray& command, int timeoutMs = 5000);

    QString program_;
    QProcess process_;
    quint64 window_ = 0;
    int unanswered_ = 0; // commands whose answer has not been read yet; a late answer is skipped
    QString error_;
};

} // namespace quenlo::test
