// Typing speed through the RemoteDesktop portal: characters per second delivered into the GTK form
// target (a native Wayland client) under headless GNOME and KDE, by the portal sender and by a plain
// typer that sends each character's keysym, press and release, awaiting each call, on the same text in
// the same run. Each types the us-layout corpus row by row (five cells, each followed by Tab), once whole
// and once the part without Shift or AltGr (on GNOME, whose IBus can drop those, the sender types rows
// that need them in step with the field, and the plain typer loses some); a cell counts as exact only if
// its field holds exactly its text. Outside such a desktop the bench runs itself
// in each (tools/with-portal-desktop.sh).
//   bench_typing_portal [--rounds N]
#include "FormTargetClient.h"
#include "PortalDesktopProbe.h"
#include "SenderRow.h"
#include "TypingCorpus.h"
#include "typing/portal/KeySenderPortal.h"
#include "typing/portal/PortalSession.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <cstdio>
#include <tuple>
#include <xkbcommon/xkbcommon.h>

namespace {

using quenlo::test::FormTargetClient;

struct Figures {
    qint64 chars = 0;
    qint64 ms = 0;
    int exactCells = 0;
    int cells = 0;
};

qint64 TypeWithSender(quenlo::KeySender& sender, const QStringList& cells) {
    QElapsedTimer t;
    t.start();
    sender.Prepare(cells);
    quenlo::bench::QueueRow(sender, cells);
    return quenlo::bench::FinishRow(sender, t);
}

// The plain typer: one awaited portal call per key press and per release.
class PlainTyper {
public:
    PlainTyper() : session_(handle_) {
        QSignalSpy finished(&session_, &quenlo::PortalSession::Finished);
        session_.Start();
        if (finished.isEmpty())
            finished.wait(30000);
    }
    bool Ok() const { return session_.Open(); }
    qint64 TypeRow(const QStringList& cells) {
        QElapsedTimer t;
        t.start();
        for (const QString& cell : cells) {
            for (char32_t cp : cell.toUcs4())
                Key(cp == U'\n' ? XKB_KEY_Return : int(xkb_utf32_to_keysym(cp)));
            Key(XKB_KEY_Tab);
        }
        return t.elapsed();
    }

private:
    void Key(int keysym) {
        for (uint state : {1u, 0u}) {
            QDBusMessage call = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
                QStringLiteral("org.freedesktop.portal.RemoteDesktop"), QStringLiteral("NotifyKeyboardKeysym"));
            call << QVariant::fromValue(QDBusObjectPath(handle_->Path())) << QVariantMap() << keysym << state;
            QDBusConnection::sessionBus().call(call);
        }
    }
    std::shared_ptr<quenlo::PortalHandle> handle_ = std::make_shared<quenlo::PortalHandle>(); // before session_
    quenlo::PortalSession session_;
};

template <typename TypeRow>
Figures Measure(FormTargetClient& form, int rounds, const QStringList& corpus, TypeRow typeRow) {
    quenlo::test::PortalDesktopProbe desktop;
    Figures f;
    for (const QStringList& cells : quenlo::test::TypingCorpusRows(rounds, corpus)) {
        form.Clear();
        desktop.Focus(form.Pid());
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

void Print(const char* method, const QString& desktop, const char* corpus, const Figures& f) {
    std::printf("%-20s %-6s %-10s %6lld chars %7.2f s %7.1f chars/s   %d/%d cells exact\n", method, qPrintable(desktop),
                corpus, f.chars, f.ms / 1000.0, f.ms > 0 ? f.chars * 1000.0 / f.ms : 0.0, f.exactCells, f.cells);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    int rounds = 3;
    for (int i = 1; i + 1 < argc; ++i) {
        if (QByteArray(argv[i]) == "--rounds")
            rounds = std::max(1, QByteArray(argv[i + 1]).toInt());
    }
    if (quenlo::test::PortalDesktopProbe::Desktop().isEmpty()) {
        int rc = 0;
        for (const char* desktop : {"gnome", "kde"}) {
            QStringList args{QString::fromLatin1(desktop)};
            for (int i = 0; i < argc; ++i)
                args << QString::fromLocal8Bit(argv[i]);
            rc |= QProcess::execute(QStringLiteral(QUENLO_PORTAL_RUNNER), args);
        }
        return rc;
    }
    qputenv("QT_QPA_PLATFORM", "wayland");
    QApplication app(argc, argv);
    const QString desktop = quenlo::test::PortalDesktopProbe::Desktop();
    FormTargetClient form{QStringLiteral(QUENLO_FORM_TARGET_GTK)};
    if (!form.Start()) {
        std::fprintf(stderr, "%s\n", qPrintable(form.Error()));
        return 1;
    }
    quenlo::KeySenderPortal sender;
    QSignalSpy opened(&sender, &quenlo::KeySender::SessionOpened);
    sender.OpenSession();
    PlainTyper plain;
    if ((opened.isEmpty() && !opened.wait(30000)) || !sender.SessionOpen() || !plain.Ok()) {
        std::fprintf(stderr, "the portal session did not start (sender %d: %s; plain typer %d)\n",
                     int(sender.SessionOpen()),
                     opened.isEmpty() ? "no answer" : qPrintable(opened.first().value(1).toString()), int(plain.Ok()));
        return 1;
    }
    std::printf("Portal typing bench: headless %s, GTK form, %lld rows of the us-layout corpus, whole and unshifted\n",
                qPrintable(desktop),
                qlonglong(quenlo::test::TypingCorpusRows(rounds, quenlo::test::UsLayoutCorpus()).size()));
    const struct {
        const char* name;
        QStringList corpus;
    } corpora[] = {{"whole", quenlo::test::UsLayoutCorpus()}, {"unshifted", quenlo::test::UnshiftedUsCorpus()}};
    for (const auto& c : corpora) {
        const Figures ours =
            Measure(form, rounds, c.corpus, [&](const QStringList& cells) { return TypeWithSender(sender, cells); });
        const Figures theirs =
            Measure(form, rounds, c.corpus, [&](const QStringList& cells) { return plain.TypeRow(cells); });
        Print("quenlo portal sender", desktop, c.name, ours);
        Print("plain awaiting typer", desktop, c.name, theirs);
        if (ours.ms > 0 && theirs.ms > 0)
            std::printf("%-20s %-6s %-10s %.2f (sender's chars/s over the plain typer's)\n", "ratio",
                        qPrintable(desktop), c.name,
                        (double(ours.chars) / ours.ms) / (double(theirs.chars) / theirs.ms));
    }
    return 0;
}
