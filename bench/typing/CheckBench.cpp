// What reading each field back costs: the corpus typed by the X11 sender into a form, row by row, once
// as a run types without checking (each cell and its Tab queued at once) and once with each field read
// back through AT-SPI before its Tab, alternating on the same rows in the same desktop. As in a run, the
// reader listens only for the checked rows, each from before its start. A row's time ends once the form
// holds it. Prints both speeds, their ratio, the time checking adds per field and
// where it goes, and any field the form does not hold as typed. Without a display the bench runs itself on a
// private Xvfb + openbox with a session bus of its own.
//   bench_field_check [--target qt|gtk] [--rounds N]
#include "FormTargetClient.h"
#include "SenderRow.h"
#include "TypingCorpus.h"
#include "app/FieldCheck.h"
#include "platform/FieldReader.h"
#include "typing/x11/KeySenderX11.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <cstdio>
#include <cstdlib>

namespace {

using quenlo::FieldCheck;
using quenlo::FieldVerdict;
using quenlo::KeySender;
using quenlo::test::FormTargetClient;

// Counts the reads and their time, so the time checking adds can be split by phase.
class CountingReader : public quenlo::FieldReader {
public:
    explicit CountingReader(quenlo::FieldReader& inner) : inner(inner) {}
    void BeginRun() override { inner.BeginRun(); }
    void EndRun() override { inner.EndRun(); }
    bool CanRead() const override { return inner.CanRead(); }
    quenlo::FieldReading ReadFocused(std::chrono::milliseconds timeout) override {
        QElapsedTimer t;
        t.start();
        quenlo::FieldReading reading = inner.ReadFocused(timeout);
        ++reads;
        readNs += t.nsecsElapsed();
        return reading;
    }
    int reads = 0;
    qint64 readNs = 0;

private:
    quenlo::FieldReader& inner;
};

// Where the time of a checked field goes, summed over the fields.
struct Phases {
    qint64 beforeNs = 0, typeNs = 0, afterNs = 0, tabNs = 0;
    int beforeReads = 0, afterReads = 0;
    qint64 beforeReadNs = 0, afterReadNs = 0;
};

struct Figures {
    qint64 chars = 0;
    qint64 ms = 0;
    int fields = 0;
    int exact = 0;   // fields that hold their cell, as the form reports them
    int checked = 0; // fields the check found holding their cell
};

void WaitUntilSent(KeySender& sender) {
    QSignalSpy allSent(&sender, &KeySender::AllSent);
    while (sender.Busy())
        allSent.wait(60000);
}

// Keys that have gone out may still be on their way into the form: a row is typed once the form holds
// it (or has been given 2 s), for both ways of typing alike, and before the form is cleared for the next.
void UntilFormHolds(FormTargetClient& form, const QStringList& cells) {
    QStringList expected;
    for (const QString& cell : cells)
        expected << quenlo::ExpectedText(cell);
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 2000) {
        const std::optional<quenlo::test::FormState> state = form.TryDump();
        if (state && state->fields.mid(0, expected.size()) == expected)
            return;
        QTest::qWait(1);
    }
}

qint64 TypeUnchecked(KeySender& sender, FormTargetClient& form, const QStringList& cells) {
    QElapsedTimer t;
    t.start();
    sender.Prepare(cells);
    quenlo::bench::QueueRow(sender, cells);
    const qint64 ms = quenlo::bench::FinishRow(sender, t);
    QElapsedTimer caughtUp;
    caughtUp.start();
    UntilFormHolds(form, cells);
    return ms + caughtUp.elapsed();
}

qint64 TypeChecked(KeySender& sender, FormTargetClient& form, CountingReader& reader, const QStringList& cells,
                   Figures& f, Phases& p) {
    FieldCheck check(reader, [](std::chrono::milliseconds time) {
        QTest::qWait(static_cast<int>(time.count()));
        return true;
    });
    QElapsedTimer t;
    t.start();
    sender.Prepare(cells);
    QString previous;
    QElapsedTimer phase;
    for (QString cell : cells) {
        phase.start();
        int reads = reader.reads;
        qint64 readNs = reader.readNs;
        const quenlo::FieldReading before = check.Before(previous);
        p.beforeNs += phase.nsecsElapsed();
        p.beforeReads += reader.reads - reads;
        p.beforeReadNs += reader.readNs - readNs;
        phase.start();
        const QString text = cell;
        quenlo::TypeFieldText(cell, sender);
        WaitUntilSent(sender);
        p.typeNs += phase.nsecsElapsed();
        phase.start();
        reads = reader.reads;
        readNs = reader.readNs;
        const std::optional<FieldVerdict> verdict = check.After(before, text);
        p.afterNs += phase.nsecsElapsed();
        p.afterReads += reader.reads - reads;
        p.afterReadNs += reader.readNs - readNs;
        previous = verdict ? verdict->id : QString();
        if (verdict && verdict->kind == FieldVerdict::Kind::Matches)
            ++f.checked;
        phase.start();
        sender.Send(QStringLiteral("{TAB}"));
        WaitUntilSent(sender);
        p.tabNs += phase.nsecsElapsed();
    }
    const qint64 ms = quenlo::bench::FinishRow(sender, t);
    QElapsedTimer caughtUp;
    caughtUp.start();
    UntilFormHolds(form, cells);
    return ms + caughtUp.elapsed();
}

// Where a field that the form holds differs from its cell: how much of its head and tail is kept.
void PrintDifference(const char* method, qsizetype field, const QString& expected, const QString& held) {
    qsizetype head = 0;
    while (head < expected.size() && head < held.size() && expected[head] == held[head])
        ++head;
    qsizetype tail = 0;
    while (tail < expected.size() - head && tail < held.size() - head &&
           expected[expected.size() - 1 - tail] == held[held.size() - 1 - tail])
        ++tail;
    std::fprintf(stderr, "%s: field %lld holds %lld of %lld UTF-16 units; the first %lld and the last %lld match\n",
                 method, qlonglong(field + 1), qlonglong(held.size()), qlonglong(expected.size()), qlonglong(head),
                 qlonglong(tail));
}

void Score(const char* method, FormTargetClient& form, const QStringList& cells, Figures& f) {
    const auto state = form.Dump();
    for (qsizetype i = 0; i < cells.size(); ++i) {
        ++f.fields;
        const QString expected = quenlo::ExpectedText(cells[i]);
        const QString held = i < state.fields.size() ? state.fields[i] : QString();
        if (held == expected)
            ++f.exact;
        else
            PrintDifference(method, i, expected, held);
    }
}

void Print(const char* method, const Figures& f) {
    std::printf("%-24s %7lld chars %8.2f s %9.1f chars/s   %d/%d fields exact", method, f.chars, f.ms / 1000.0,
                f.ms > 0 ? f.chars * 1000.0 / f.ms : 0.0, f.exact, f.fields);
    if (f.checked > 0)
        std::printf(", %d checked", f.checked);
    std::printf("\n");
}

// A form that has not answered "clear" may still clear itself once the next row's keys arrive, and lose
// its head: the bench stops rather than count that row.
bool Clear(FormTargetClient& form) {
    if (form.Clear())
        return true;
    std::fprintf(stderr, "the form did not clear itself in time; stopped\n");
    return false;
}

int RunInsideDesktop(int argc, char** argv) {
    QStringList args{QStringLiteral(QUENLO_SESSION_BUS_RUNNER), QString::fromLocal8Bit(argv[0]),
                     QStringLiteral("--inside")};
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    return QProcess::execute(QStringLiteral(QUENLO_DESKTOP_RUNNER), args);
}

} // namespace

int main(int argc, char** argv) {
    bool inside = false;
    QString target = QStringLiteral("qt");
    int rounds = 10;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a = argv[i];
        if (a == "--inside")
            inside = true;
        else if (a == "--target" && i + 1 < argc)
            target = QString::fromLocal8Bit(argv[++i]);
        else if (a == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
    }
    if (!inside)
        return RunInsideDesktop(argc, argv);

    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    FormTargetClient form(target == QLatin1String("gtk") ? QStringLiteral(QUENLO_FORM_TARGET_GTK) : QString());
    if (!form.Start()) {
        std::fprintf(stderr, "%s\n", qPrintable(form.Error()));
        return 1;
    }
    quenlo::KeySenderX11 sender;
    if (!sender.Available()) {
        std::fprintf(stderr, "%s\n", qPrintable(sender.Available().message));
        return 1;
    }
    const std::unique_ptr<quenlo::FieldReader> backend = quenlo::CreateFieldReader();
    CountingReader counting(*backend);
    CountingReader* reader = &counting;
    if (!reader->CanRead()) {
        std::fprintf(stderr, "%s\n", qPrintable(reader->ReadFocused({}).reason));
        return 1;
    }
    const QList<QStringList> rows = quenlo::test::TypingCorpusRows(rounds);
    std::printf("field check bench: %s form, %lld rows of the corpus, each typed without and with checking\n",
                qPrintable(target), qlonglong(rows.size()));
    QTest::qWait(300);
    Figures plain;
    Figures checked;
    Phases phases;
    for (const QStringList& cells : rows) {
        if (!Clear(form))
            return 1;
        QTest::qWait(100);
        plain.ms += TypeUnchecked(sender, form, cells);
        plain.chars += quenlo::test::KeyCount(cells);
        Score("without checking", form, cells, plain);
        // A run is an assistive client only while it checks, from before its countdown, so it sees the
        // focus go into the form: typing without checking pays nothing for a listener's events.
        reader->BeginRun();
        if (!Clear(form))
            return 1;
        QTest::qWait(100);
        checked.ms += TypeChecked(sender, form, counting, cells, checked, phases);
        reader->EndRun();
        checked.chars += quenlo::test::KeyCount(cells);
        Score("with checking", form, cells, checked);
    }
    Print("without checking", plain);
    Print("with checking", checked);
    const double ratio = checked.ms > 0 ? double(plain.ms) / double(checked.ms) : 0.0;
    std::printf("speed with checking / without: %.2f (goal at least 0.80); checking adds %.1f ms per field\n", ratio,
                checked.fields > 0 ? double(checked.ms - plain.ms) / checked.fields : 0.0);
    const double n = checked.fields > 0 ? checked.fields * 1e6 : 1.0;
    std::printf("per checked field, ms: before %.2f (%.1f reads, %.2f in them), keys %.2f, after %.2f (%.1f reads, "
                "%.2f in them), Tab %.2f\n",
                phases.beforeNs / n, phases.beforeReads * 1e6 / n, phases.beforeReadNs / n, phases.typeNs / n,
                phases.afterNs / n, phases.afterReads * 1e6 / n, phases.afterReadNs / n, phases.tabNs / n);
    return 0;
}
