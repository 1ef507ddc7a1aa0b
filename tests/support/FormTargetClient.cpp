#include "FormTargetClient.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace quenlo::test {

FormTargetClient::FormTargetClient(QString program)
    : program_(program.isEmpty() ? QStringLiteral(QUENLO_FORM_TARGET) : std::move(program)) {
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

FormTargetClient::~FormTargetClient() {
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.write("quit\n");
    if (!process_.waitForFinished(3000)) {
        process_.kill();
        process_.waitForFinished(3000);
    }
}

bool FormTargetClient::Start(const QStringList& extraArgs, int timeoutMs) {
    process_.start(program_, extraArgs);
    if (!process_.waitForStarted(timeoutMs)) {
        error_ = QStringLiteral("cannot start %1: %2").arg(program_, process_.errorString());
        return false;
    }
    const QByteArray line = Request(QByteArray(), timeoutMs);
    if (!line.startsWith("ready ")) {
        error_ = QStringLiteral("form target did not get ready: \"%1\"").arg(QString::fromUtf8(line));
        return false;
    }
    window_ = line.mid(6).toULongLong();
    return true;
}

// Sends a command (none: just wait) and returns the next line the form prints.
QByteArray FormTargetClient::Request(const QByteArray& command, int timeoutMs) {
    if (!command.isEmpty())
        process_.write(command + '\n');
    while (!process_.canReadLine()) {
        if (!process_.waitForReadyRead(timeoutMs))
            return QByteArray();
    }
    return process_.readLine().trimmed();
}

FormState FormTargetClient::Dump() {
    const QJsonObject o = QJsonDocument::fromJson(Request("dump")).object();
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
