#pragma once
// Starts quenlo_stacking_helper (another application's window) and waits until it has the focus.

#include <QProcess>
#include <QTest>
#include <cstdint>

namespace quenlo::test {

class StackingHelperProcess {
public:
    ~StackingHelperProcess() {
        if (process.state() != QProcess::NotRunning) {
            process.write("quit\n");
            if (!process.waitForFinished(3000)) {
                process.kill();
                process.waitForFinished(3000);
            }
        }
    }
    // Returns the helper's X window once it is shown and active, or 0.
    uint32_t Start(bool above) {
        process.start(QStringLiteral(QUENLO_STACKING_HELPER), above ? QStringList{"--above"} : QStringList{});
        // Our own window lives in this process: keep its events flowing while waiting.
        const bool ready = QTest::qWaitFor([this] { return process.canReadLine(); }, 10000);
        if (!ready) {
            return 0;
        }
        const QList<QByteArray> words = process.readLine().trimmed().split(' ');
        return words.size() == 2 && words[0] == "ready" ? static_cast<uint32_t>(words[1].toULongLong()) : 0;
    }
    void Raise() { process.write("raise\n"); }

private:
    QProcess process;
};

} // namespace quenlo::test
