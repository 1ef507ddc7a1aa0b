/*
 * Runs the form program as a child process and talks to it in lines: one command out, one answer
 * back. Start comes first, as it reads the ready line, which would otherwise pass for an answer.
 * Dump and Clear then go through Request, which counts unanswered commands to tell a late answer
 * from the one it waits for.
 */
#include "FormTargetClient.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

namespace quenlo::test {

FormTargetClient::FormTargetClient(QString program)
    : program_(program.isEmpty() ? QStringLiteral(QUENLO_FORM_TARGET) : std::move(program)) {
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

FormTargetClient::~FormTargetClient() {
    if (process_.state() == QProcess::NotRunning)
        return;
    // The form gets 3 s to end by itself; the wait after the kill lets QProcess collect it before
    // it is destroyed.
    process_.write("quit\n");
    if (!process_.waitForFinished(3000)) {
        process_.kill();
        process_.waitForFinished(3000);
    }
}

void FormTargetClient::AddEnvironment(const QString& name, const QString& value) {
    QProcessEnvironment environment = process_.processEnvironment();
    // Empty means nothing was set yet; a lone variable would replace everything the form otherwise
    // inherits, such as PATH and the display.
    if (environment.isEmpty())
        environment = QProcessEnvironment::systemEnvironment();
    environment.insert(name, value);
    process_.setProcessEnvironment(environment);
}

bool FormTargetClient::Start(const QStringList& extraArgs, int timeoutMs) {
    process_.start(program_, extraArgs);
    if (!process_.waitForStarted(timeoutMs)) {
        error_ = QStringLiteral("cannot start %1: %2").arg(program_, process_.errorString());
        return false;
    }
    // No command is counted here, so the first line to arrive is returned.
    const QByteArray line = Request(QByteArray(), timeoutMs);
    if (!line.startsWith("ready ")) {
        error_ = QStringLiteral("form target did not get ready: \"%1\"").arg(QString::fromUtf8(line));
        return false;
    }
    window_ = line.mid(6).toULongLong();
    return true;
}

// Sends a command (none: just wait) and returns the form's answer to it, or nothing when it did not come
// in time. Every command but quit gets one line, so the answers to earlier commands that came too late
// are read and dropped first.
QByteArray FormTargetClient::Request(const QByteArray& command, int timeoutMs) {
    if (!command.isEmpty()) {
        process_.write(command + '\n');
        ++unanswered_;
    }
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        while (!process_.canReadLine()) {
            // The limit covers the whole call; it stops at 0 because a negative wait would never
            // time out.
            if (!process_.waitForReadyRead(int(std::max<qint64>(0, timeoutMs - waited.elapsed()))))
                return QByteArray();
        }
        const QByteArray line = process_.readLine().trimmed();
        if (unanswered_ > 0)
            --unanswered_;
        // After a dump that timed out, clear makes the count 2: the late dump line lowers it to 1
        // and is dropped, the next to 0 and is returned.
        if (unanswered_ == 0)
            return line;
    }
}

FormState FormTargetClient::Dump() {
    return TryDump().value_or(FormState{});
}

std::optional<FormState> FormTargetClient::TryDump() {
    const QByteArray answer = Request("dump");
    if (answer.isEmpty())
        return std::nullopt;
    const QJsonObject o = QJsonDocument::fromJson(answer).object();
    FormState state;
    state.focus = o.value(QStringLiteral("focus")).toInt();
    for (const auto& v : o.value(QStringLiteral("fields")).toArray())
        state.fields << v.toString();
    return state;
}

bool FormTargetClient::Clear() {
    return Request("clear") == "ok";
}

} // namespace quenlo::test
