#pragma once
// A row typed by one of our senders as the typing run hands it over, for the typing benches.

#include "typing/KeySender.h"
#include "typing/TypeFieldText.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QStringList>

namespace quenlo::bench {

// Queues each cell followed by its Tab, as the typing run does.
inline void QueueRow(KeySender& sender, const QStringList& cells) {
    for (QString cell : cells) {
        TypeFieldText(cell, sender);
        sender.Send(QStringLiteral("{TAB}"));
    }
}

// Waits until everything queued has gone out (the last AllSent), ends the run and returns the milliseconds
// since started began; the run's end (restoring the keyboard) is not counted.
inline qint64 FinishRow(KeySender& sender, const QElapsedTimer& started) {
    QSignalSpy ended(&sender, &KeySender::RunEnded);
    QSignalSpy allSent(&sender, &KeySender::AllSent);
    while (sender.Busy())
        allSent.wait(60000);
    const qint64 ms = started.elapsed();
    sender.EndRun();
    ended.wait(10000);
    return ms;
}

} // namespace quenlo::bench
