// Prints how the window fills its entry list from a large workbook: the time from choosing the key
// column to a filled list, how live the window stays meanwhile (the longest gap between two 10 ms timer
// events, and when the list showed that it is working), the cost of selecting and showing the last
// entry, the time to look up the last row for a typing run (from the list fill's places and by reading
// the sheet), the time from pressing "Start Auto Typing" on the last entry to the countdown shown, and how
// long closing during a fill waits.
//   bench_entrylist WORKBOOK [KEY]   (KEY defaults to "ID"; e.g. the wb_100k.xlsx and wb_1M.xlsx of
//                                     shared/bench/make-workbooks.sh)
// Runs offscreen unless QT_QPA_PLATFORM says otherwise.
#include "app/WorkbookReads.h"
#include "app/main_window.h"
#include "typing/KeySenderRecording.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

using namespace quenlo;

struct Liveness {
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longestGap = 0;
    qint64 busyShownAt = -1;
};

double Ms(qint64 ns) {
    return static_cast<double>(ns) / 1e6;
}

// Waits until the window's reads are done, watching how often a 10 ms timer gets through.
qint64 WaitForFill(frmQuenlo& window, Liveness& live) {
    QTimer probe;
    probe.setInterval(10);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = live.clock.nsecsElapsed();
        live.longestGap = std::max(live.longestGap, now - live.last);
        live.last = now;
        if (live.busyShownAt < 0 && window.cursor().shape() == Qt::BusyCursor) {
            live.busyShownAt = now;
        }
    });
    probe.start();
    while (window.Filling()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return live.clock.nsecsElapsed();
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_entrylist WORKBOOK [KEY]\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const QString key = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("ID");

    frmQuenlo window;
    window.SetMessageRunner(
        [](QWidget*, const QString&, const QString& text) { std::fprintf(stderr, "message: %s\n", qPrintable(text)); });
    window.show();
    window.Workbook.WorkbookPath = path;
    window.cmbFields->addItems({key});

    Liveness live;
    live.clock.start();
    window.cmbFields->SetText(key);
    const qint64 filled = WaitForFill(window, live);
    const int count = window.lstEntryNo->count();
    std::printf("%s, key column \"%s\"\n", qPrintable(path), qPrintable(key));
    std::printf("  key column chosen -> list filled: %8.1f ms, %d entries, %.1f MB of entry texts\n", Ms(filled), count,
                static_cast<double>(window.lstEntryNo->Entries().MemoryBytes()) / 1e6);
    std::printf("  window meanwhile: longest gap between 10 ms timer events %.1f ms; busy shown after %s\n",
                Ms(live.longestGap),
                live.busyShownAt < 0 ? "(never: done within 0.5 s)"
                                     : qPrintable(QString::number(Ms(live.busyShownAt), 'f', 0) + " ms"));

    QElapsedTimer step;
    EntryTexts copy = window.lstEntryNo->Entries();
    step.start();
    window.lstEntryNo->SetEntries(std::move(copy));
    window.lstEntryNo->repaint();
    std::printf("  of which handing the entries to the list and painting it: %.1f ms\n", Ms(step.nsecsElapsed()));

    step.restart();
    window.lstEntryNo->SetListIndex(count - 1);
    window.lstEntryNo->repaint();
    std::printf("  select and show the last entry: %.1f ms\n", Ms(step.nsecsElapsed()));

    // The shared strings' places are learned after the fill, in a read of their own.
    step.restart();
    while (window.Reads().Running() > 0) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    std::printf("  then the shared strings' places: %.1f ms\n", Ms(step.nsecsElapsed()));
    RowRequest request{path, key, window.lstEntryNo->Text(), 1, TypedColumns(key, key), nullptr, std::nullopt, nullptr};
    step.restart();
    ReadResult<QStringList> row = ReadRow(request);
    std::printf("  look up the last row for a run by reading the sheet (worker thread): %.1f ms%s\n",
                Ms(step.nsecsElapsed()), std::holds_alternative<ReadFailure>(row) ? " (failed)" : "");
    request.places = window.EntryPlaces(path, key);
    request.dataRow = static_cast<std::size_t>(count - 1);
    request.strings = window.EntryStrings(path, key);
    step.restart();
    row = ReadRow(request);
    std::printf("  the same from the list fill's places%s: %.1f ms%s\n", request.strings ? "" : " (no strings' places)",
                Ms(step.nsecsElapsed()), std::holds_alternative<ReadFailure>(row) ? " (failed)" : "");

    // "Start Auto Typing" on the last entry, until the countdown shows; the run then types into a recorder.
    auto recorder = std::make_unique<KeySenderRecording>();
    const KeySenderRecording* typed = recorder.get();
    window.SetKeySender(std::move(recorder));
    window.Timer2->setInterval(1);
    qint64 countdownAt = -1;
    QTimer watch;
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (countdownAt < 0 && window.lblStatus->isVisible() && window.lblStatus->text().startsWith("Transferring")) {
            countdownAt = step.nsecsElapsed();
        }
    });
    watch.start();
    step.restart();
    window.cmdUpload->click();
    while (typed->RunsEnded() == 0) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    std::printf("  \"Start Auto Typing\" on the last entry -> countdown shown: %s\n",
                countdownAt < 0 ? "(never)" : qPrintable(QString::number(Ms(countdownAt), 'f', 1) + " ms"));

    // Closing in the middle of a fill: the window goes at once; the program ends once the read stops.
    auto closing = std::make_unique<frmQuenlo>();
    closing->show();
    closing->Workbook.WorkbookPath = path;
    closing->cmbFields->addItems({key});
    closing->cmbFields->SetText(key);
    QTimer::singleShot(300, closing.get(), [&] { closing->close(); });
    while (!closing->Closing()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    step.restart();
    closing.reset();
    std::printf("  closed 300 ms into a fill: window gone, reads stopped after %.1f ms more\n",
                Ms(step.nsecsElapsed()));
    return count > 0 ? 0 : 1;
}
