/*
 * Copies a child process's standard error to this process's stderr and to a growing string, which
 * WaitFor searches. Construct it and apply Environment before the program starts, since both
 * settings take effect at start.
 */
#include "ProgramLog.h"

#include <QTest>
#include <cstdio>
#include <gtest/gtest.h>
#include <utility>

namespace quenlo::test {

ProgramLog::ProgramLog(QProcess& program, QString loggingRules) : program_(program), rules_(std::move(loggingRules)) {
    program_.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    QObject::connect(&program_, &QProcess::readyReadStandardError, [this] {
        const QByteArray text = program_.readAllStandardError();
        std::fwrite(text.data(), 1, static_cast<std::size_t>(text.size()), stderr);
        text_ += QString::fromUtf8(text);
    });
}

QProcessEnvironment ProgramLog::Environment(QProcessEnvironment environment) const {
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), rules_);
    return environment;
}

bool ProgramLog::WaitFor(const QString& line, int count, int timeoutMs) {
    // qWaitFor runs the event loop, which lets readyReadStandardError fire and text_ grow. Lines
    // logged before the call count too.
    if (QTest::qWaitFor([&] { return Count(line) >= count; }, timeoutMs)) {
        return true;
    }
    ADD_FAILURE() << "the program did not log \"" << line.toStdString() << "\" " << count << " times";
    return false;
}

} // namespace quenlo::test
