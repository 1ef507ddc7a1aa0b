// Typing speed into a real form: characters per second delivered exactly into quenlo_form_target by the
// X11 sender, and by `xdotool type` at its default delay and at delay 0, in the same desktop. Each method
// types the corpus row by row (five cells, each followed by Tab); a row counts as exact only if every
// field holds exactly its cell. Without a display the bench runs itself inside a private Xvfb + openbox.
//   bench_typing [--layout us|de|fr|...] [--skip-xdotool-default]
#include "FormTargetClient.h"
#include "SenderRow.h"
#include "TypingCorpus.h"
#include "typing/x11/KeySenderX11.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

namespace {

using quenlo::test::FormTargetClient;

struct Figures {
    qint64 chars = 0;
    qint64 ms = 0;
    int exactCells = 0;
    int cells = 0;
};

void Score(FormTargetClient& form, const QStringList& cells, Figures& f) {
    const auto state = form.Dump();
    for (qsizetype i = 0; i < cells.size(); ++i) {
        ++f.cells;
        if (i < state.fields.size() && state.fields[i] == cells[i])
            ++f.exactCells;
    }
}

// The longest time the event loop went without running a 1 ms timer while our sender typed (a keymap
// reread by Qt on this thread would show here).
qint64 longestStallMs = 0;
// The longest Prepare of a row (planning on the window's thread, before the countdown ends).
qint64 longestPrepareMs = 0;

// Our sender: the row's keys are out once the last AllSent has come (the target has read them).
qint64 TypeWithSender(quenlo::KeySender& sender, const QStringList& cells) {
    QElapsedTimer t;
    t.start();
    sender.Prepare(cells);
    longestPrepareMs = std::max(longestPrepareMs, t.elapsed());
    QElapsedTimer sinceTick;
    sinceTick.start();
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout,
                     [&] { longestStallMs = std::max(longestStallMs, sinceTick.restart()); });
    ticker.start(1);
    quenlo::bench::QueueRow(sender, cells);
    return quenlo::bench::FinishRow(sender, t);
}

// xdotool types a tab character as the Tab key, so a row is one call.
qint64 TypeWithXdotool(const QStringList& cells, const QStringList& delayArgs) {
    QElapsedTimer t;
    t.start();
    QProcess::execute(QStringLiteral("xdotool"), QStringList{QStringLiteral("type")}
                                                     << delayArgs << QStringLiteral("--") << cells.join(u'\t') + u'\t');
    return t.elapsed();
}

template <typename TypeRow> Figures Measure(FormTargetClient& form, TypeRow typeRow) {
    Figures f;
    for (const QStringList& cells : quenlo::test::TypingCorpusRows()) {
        form.Clear();
        f.ms += typeRow(cells);
        f.chars += quenlo::test::KeyCount(cells);
        QThread::msleep(200); // let a slow method's last keys land before reading the fields
        Score(form, cells, f);
    }
    return f;
}

void Print(const char* method, const Figures& f) {
    std::printf("%-28s %7lld chars %8.2f s %9.1f chars/s   %d/%d cells exact\n", method, f.chars, f.ms / 1000.0,
                f.ms > 0 ? f.chars * 1000.0 / f.ms : 0.0, f.exactCells, f.cells);
}

int RunInsideDesktop(int argc, char** argv) {
    QStringList args;
    args << QStringLiteral("--inside");
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    return QProcess::execute(QStringLiteral(QUENLO_DESKTOP_RUNNER),
                             QStringList{QString::fromLocal8Bit(argv[0])} + args);
}

} // namespace

int main(int argc, char** argv) {
    bool inside = false;
    QString layout = QStringLiteral("us");
    bool skipSlow = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a = argv[i];
        if (a == "--inside")
            inside = true;
        else if (a == "--layout" && i + 1 < argc)
            layout = QString::fromLocal8Bit(argv[++i]);
        else if (a == "--skip-xdotool-default")
            skipSlow = true;
    }
    if (!inside)
        return RunInsideDesktop(argc, argv);

    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QProcess::execute(QStringLiteral("setxkbmap"), {layout});
    FormTargetClient form;
    if (!form.Start()) {
        std::fprintf(stderr, "%s\n", qPrintable(form.Error()));
        return 1;
    }
    std::printf("typing bench: layout %s, %lld rows of the corpus\n", qPrintable(layout),
                qlonglong(quenlo::test::TypingCorpusRows().size()));
    quenlo::KeySenderX11 sender;
    if (!sender.Available()) {
        std::fprintf(stderr, "%s\n", qPrintable(sender.Available().message));
        return 1;
    }
    // The layout just set reaches this thread's toolkit as keymap notices; they are handled here, not in
    // the first row's measurement.
    QTest::qWait(300);
    Print("quenlo X11 sender", Measure(form, [&](const QStringList& c) { return TypeWithSender(sender, c); }));
    std::printf("%-28s longest event-loop stall while keys went out: %lld ms (Prepare of a row: %lld ms)\n", "",
                longestStallMs, longestPrepareMs);
    Print("xdotool type --delay 0", Measure(form, [](const QStringList& c) {
              return TypeWithXdotool(c, {"--delay", "0"});
          }));
    if (!skipSlow)
        Print("xdotool type (default 12 ms)",
              Measure(form, [](const QStringList& c) { return TypeWithXdotool(c, {}); }));
    return 0;
}
