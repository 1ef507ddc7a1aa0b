#pragma once
// What a program under test writes to its standard error: passed on to the test's own, so that its
// messages (and sanitizer reports) stay in the test's log, and kept, so that a test can wait for a line
// the program logs when something happens that the test cannot see from outside.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

namespace quenlo::test {

class ProgramLog {
public:
    // Reads the program's standard error; loggingRules are the Qt logging rules it is to run with.
    ProgramLog(QProcess& program, QString loggingRules);

    // environment with the logging rules, for the program to start with.
    QProcessEnvironment Environment(QProcessEnvironment environment) const;

    int Count(const QString& line) const { return text_.count(line); }
    // Until the log holds line at least count times; adds a test failure if it does not in time.
    bool WaitFor(const QString& line, int count, int timeoutMs = 20000);

private:
    QProcess& program_;
    QString rules_;
    QString text_;
};

} // namespace quenlo::test
