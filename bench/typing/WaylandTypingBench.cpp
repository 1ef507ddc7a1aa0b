// Typing speed on Wayland: characters per second delivered exactly into the Qt and the GTK form target
// (both native Wayland clients on headless sway) by the Wayland sender, and by wtype on the same text in
// the same session. Each method types the corpus row by row (five cells, each followed by Tab); a cell
// counts as exact only if its field holds exactly its text. Without a Wayland session the bench runs
// itself inside a private headless sway (tools/with-sway.sh).
//   bench_typing_wayland [--rounds N]
#include "FormTargetClient.h"
#include "SenderRow.h"
#include "TypingCorpus.h"
#include "WaylandUserKeyboard.h"
#include "typing/wayland/KeySenderWayland.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <cstdio>
#include <tuple>

namespace {

using quenlo::test::FormTargetClient;

struct Figures {
    qint64 chars = 0;
    qint64 ms = 0;
    int exactCells = 0;
    int cells = 0;
};

// Our sender: the row is out once the last AllSent has come (the compositor has handed on every key).
qint64 TypeWithSender(quenlo::KeySender& sender, const QStringList& cells) {
    QElapsedTimer t;
    t.start();
    sender.Prepare(cells);
    quenlo::bench::QueueRow(sender, cells);
    return quenlo::bench::FinishRow(sender, t);
}

// wtype in as few calls as it takes: one a row, the texts, a line break as the Return key, Tab after each
// cell. A text that starts with "-" needs "--" before it, after which wtype reads no more options, so it
// ends its call.
qint64 TypeWithWtype(const QStringList& cells) {
    QList<QStringList> calls{{}};
    for (const QString& cell : cells) {
        const QStringList lines = cell.split(u'\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0)
                calls.last() << QStringLiteral("-k") << QStringLiteral("Return");
            if (lines[i].startsWith(u'-'))
                calls << QStringList{QStringLiteral("--"), lines[i]} << QStringList{};
            else if (!lines[i].isEmpty())
                calls.last() << lines[i];
        }
        calls.last() << QStringLiteral("-k") << QStringLiteral("Tab");
    }
    QElapsedTimer t;
    t.start();
    for (const QStringList& args : calls) {
        if (!args.isEmpty())
            QProcess::execute(QStringLiteral("wtype"), args);
    }
    return t.elapsed();
}

template <typename TypeRow> Figures Measure(FormTargetClient& form, int rounds, TypeRow typeRow) {
    Figures f;
    for (const QStringList& cells : quenlo::test::TypingCorpusRows(rounds)) {
        form.Clear();
        std::ignore = QTest::qWaitFor([&] { return form.Dump().focus == 1; }, 3000);
        f.ms += typeRow(cells);
        f.chars += quenlo::test::KeyCount(cells);
        QTest::qWait(200); // the target reads the last keys
        const auto state = form.Dump();
        for (qsizetype i = 0; i < cells.size(); ++i) {
            ++f.cells;
            f.exactCells += i < state.fields.size() && state.fields[i] == cells[i];
        }
    }
    return f;
}

void Print(const char* method, const char* toolkit, const Figures& f) {
    std::printf("%-22s %-4s %7lld chars %8.2f s %9.1f chars/s   %d/%d cells exact\n", method, toolkit, f.chars,
                f.ms / 1000.0, f.ms > 0 ? f.chars * 1000.0 / f.ms : 0.0, f.exactCells, f.cells);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    int rounds = 3;
    for (int i = 1; i + 1 < argc; ++i) {
        if (QByteArray(argv[i]) == "--rounds")
            rounds = std::max(1, QByteArray(argv[i + 1]).toInt());
    }
    if (qEnvironmentVariableIsEmpty("SWAYSOCK")) {
        QStringList args{QString::fromLocal8Bit(argv[0])};
        for (int i = 1; i < argc; ++i)
            args << QString::fromLocal8Bit(argv[i]);
        return QProcess::execute(QStringLiteral(QUENLO_SWAY_RUNNER), args);
    }
    qputenv("QT_QPA_PLATFORM", "wayland");
    QApplication app(argc, argv);
    quenlo::test::WaylandUserKeyboard user("us"); // the seat has a keyboard, as a user's has
    if (!user.Ok()) {
        std::fprintf(stderr, "%s\n", user.Error().c_str());
        return 1;
    }
    std::printf("Wayland typing bench: headless sway, %lld rows of the corpus\n",
                qlonglong(quenlo::test::TypingCorpusRows(rounds).size()));
    for (const auto& [toolkit, program] : {std::pair{"qt", QUENLO_FORM_TARGET}, {"gtk", QUENLO_FORM_TARGET_GTK}}) {
        FormTargetClient form{QString::fromUtf8(program)};
        if (!form.Start()) {
            std::fprintf(stderr, "%s\n", qPrintable(form.Error()));
            return 1;
        }
        quenlo::KeySenderWayland sender;
        if (!sender.Available()) {
            std::fprintf(stderr, "%s\n", qPrintable(sender.Available().message));
            return 1;
        }
        Print("quenlo Wayland sender", toolkit,
              Measure(form, rounds, [&](const QStringList& c) { return TypeWithSender(sender, c); }));
        Print("wtype", toolkit, Measure(form, rounds, [](const QStringList& c) { return TypeWithWtype(c); }));
    }
    return 0;
}
