// Web forms as targets: Chromium and Firefox on the desktop the test runs in (X11 under Xvfb + openbox, or
// natively on headless sway), one browser process for all the rows of a browser. Each row is typed as a
// typing run types it, and the page's own report of its fields must hold exactly the cells, the focus in
// the field after the last: the sender contract's corpus, cells with more distinct characters than one
// keymap (Wayland) or the spare key codes of a layout (X11) hold, spaces, '-' and '\' at both ends of
// cells (keys a browser acts on when they come on the wrong key code), and emoji.
#include "BrowserTarget.h"
#include "SwayProbe.h"
#include "TypingCorpus.h"
#include "WaylandUserKeyboard.h"
#include "tests/platform/X11Probe.h"
#include "typing/KeySenderFactory.h"
#include "typing/TypeFieldText.h"
#include "typing/wayland/KeySenderWayland.h"
#include "typing/x11/KeySenderX11.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

// Field texts in failure messages as text.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace quenlo {
namespace {

using test::Browser;
using test::BrowserTarget;

QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

bool OnWayland() {
    return QGuiApplication::platformName() == U("wayland");
}

// 200 distinct characters, none on a US keyboard beyond the first 20: ASCII, Latin, Greek, Cyrillic.
QString TwoHundredDistinct() {
    QString s = U("abcdefghij0123456789");
    for (char32_t cp = 0xC0; s.size() < 80; ++cp)
        s += QChar(cp);
    for (char32_t cp = 0x391; s.size() < 120; ++cp) {
        if (cp != 0x3A2)
            s += QChar(cp);
    }
    for (char32_t cp = 0x410; s.size() < 200; ++cp)
        s += QChar(cp);
    return s;
}

// Chromium on Wayland keeps 16 bits of a key's character (measured with Chromium 156 on sway: U+1F984
// arrives as U+F984), so characters beyond U+FFFF cannot reach it as keys; with no input method on the
// seat there is no other way in. Firefox, GTK and Qt read them whole.
QStringList AsTheBrowserReadsKeys(Browser browser, const QStringList& cells) {
    if (browser != Browser::Chromium || !OnWayland())
        return cells;
    QStringList out;
    for (const QString& cell : cells) {
        QString cut;
        for (char32_t cp : cell.toUcs4())
            cut += QChar(char16_t(cp & 0xFFFF));
        out << cut;
    }
    return out;
}

QString Reversed(QString s) {
    std::reverse(s.begin(), s.end());
    return s;
}

// The user's keyboard on headless sway, as a real desk has one: our keyboards join it on the seat, as in the
// tool before the browser has the focus (KeyDriverWayland: sway takes the focus away and back when one joins).
struct Session {
    explicit Session(Browser kind) : browser(kind) {
        if (OnWayland()) {
            userKeyboard = std::make_unique<test::WaylandUserKeyboard>("us");
            narrowSender = std::make_unique<KeySenderWayland>(nullptr, KeyDriverWaylandOptions{.keymapCapacity = 3});
        } else {
            narrowSender = std::make_unique<KeySenderX11>(nullptr, KeyDriverX11Options{.spareCapacity = 3});
        }
        keyboardsJoined = JoinKeyboards();
        started = browser.Start();
    }

    bool JoinKeyboards() {
        const int before = OnWayland() ? test::SwayProbe().Keyboards() : 0;
        if (!sender->Prepare({}).ok || (narrowSender && !narrowSender->Prepare({}).ok))
            return false;
        return QTest::qWaitFor([&] { return !OnWayland() || test::SwayProbe().Keyboards() == before + 2; }, 10000);
    }

    std::unique_ptr<test::WaylandUserKeyboard> userKeyboard;
    std::unique_ptr<KeySender> sender = CreateKeySender();
    std::unique_ptr<KeySender> narrowSender; // a new keymap (Wayland) or spare mapping (X11) every few keys
    bool keyboardsJoined = false;
    BrowserTarget browser;
    bool started = false;
    bool takesKeys = false;
};

class BrowserTyping : public ::testing::TestWithParam<Browser> {
protected:
    static void TearDownTestSuite() { session.reset(); }

    void SetUp() override {
        if (!session)
            session = std::make_unique<Session>(GetParam());
        ASSERT_TRUE(!session->userKeyboard || session->userKeyboard->Ok()) << session->userKeyboard->Error();
        ASSERT_TRUE(session->keyboardsJoined) << "the senders' keyboards did not join the seat";
        ASSERT_TRUE(session->started) << session->browser.Error().toStdString();
        sender = session->sender.get();
        ASSERT_TRUE(sender->Available().ok) << sender->Available().message.toStdString();
    }

    BrowserTarget& Form() { return session->browser; }

    // The browser's window gets the keyboard focus, as a click into it would give it; empty, or what
    // went wrong.
    // A process and its descendants: Firefox's window belongs to a child of the process started.
    static QList<qint64> ProcessTree(qint64 root) {
        QList<qint64> tree{root};
        for (bool grew = true; grew;) {
            grew = false;
            for (const QString& entry : QDir(U("/proc")).entryList(QDir::Dirs)) {
                QFile status(U("/proc/") + entry + U("/status"));
                if (!status.open(QIODevice::ReadOnly))
                    continue;
                const QByteArray text = status.readAll();
                const int at = text.indexOf("\nPPid:");
                const qint64 parent =
                    at < 0 ? -1 : text.mid(at + 6, text.indexOf('\n', at + 1) - at - 6).trimmed().toLongLong();
                const qint64 pid = entry.toLongLong();
                if (tree.contains(parent) && !tree.contains(pid)) {
                    tree << pid;
                    grew = true;
                }
            }
        }
        return tree;
    }

    std::string FocusBrowser() {
        if (OnWayland())
            return test::SwayProbe().Focus(Form().Pid()) ? "" : "sway did not focus the browser's window";
        if (Form().Dump().focus > 0)
            return "";
        // The window manager's list of windows holds no short-lived helper windows; a browser opens and
        // closes those all the time, so one may go while the list is read.
        test::X11Probe probe;
        // The page may report before the window manager has taken the window on.
        uint32_t window = 0;
        const QList<qint64> processes = ProcessTree(Form().Pid());
        if (!QTest::qWaitFor([&] { return (window = probe.FindByPid(processes)) != 0; }, 10000))
            return "the browser has no window that the window manager lists";
        probe.RequestActivate(window);
        if (!QTest::qWaitFor([&] { return probe.ActiveWindow() == window; }, 5000))
            return "the window manager did not activate the browser's window";
        return "";
    }

    void ClearForm() {
        ASSERT_EQ(FocusBrowser(), "");
        ASSERT_TRUE(Form().Clear()) << "the page did not empty its fields with the focus in field 1 (focus "
                                    << Form().Dump().focus << "); " << Form().LoadHistory().toStdString();
    }

    // Chromium that has just started drops the keys of its first tenths of a second with the keyboard focus, even
    // after the page has had its window's focus event (loaded, the first four cells of a row were lost): before the
    // first row a key goes out every 200 ms until the page has taken one.
    void WaitUntilThePageTakesKeys() {
        if (session->takesKeys)
            return;
        ASSERT_EQ(FocusBrowser(), "");
        const int before = Form().KeysDown();
        for (int i = 0; i < 100 && Form().KeysDown() == before; ++i) {
            QSignalSpy ended(sender, &KeySender::RunEnded);
            ASSERT_TRUE(sender->Prepare({U("x")}).ok);
            ASSERT_TRUE(sender->Send(U("x")).ok);
            sender->EndRun();
            ASSERT_TRUE(ended.wait(10000));
            std::ignore = QTest::qWaitFor([&] { return Form().KeysDown() > before; }, 200);
        }
        ASSERT_GT(Form().KeysDown(), before) << "the page took no key in 100 tries";
        Form().Note(QStringLiteral("the page takes keys"));
        session->takesKeys = true;
    }

    // As a run does: the sender prepares the row before the countdown, in which the user focuses the form.
    void PrepareRow(const QStringList& cells) {
        const KeyResult prepared = sender->Prepare(cells);
        ASSERT_TRUE(prepared.ok) << prepared.message.toStdString();
    }

    void TypeRow(const QStringList& cells) {
        QSignalSpy ended(sender, &KeySender::RunEnded);
        QSignalSpy failed(sender, &KeySender::SendFailed);
        Form().Note(QStringLiteral("row of %1 cells starts").arg(cells.size()));
        for (QString cell : cells) {
            ASSERT_TRUE(TypeFieldText(cell, *sender).ok);
            ASSERT_TRUE(sender->Send(QStringLiteral("{TAB}")).ok);
        }
        sender->EndRun();
        ASSERT_TRUE(ended.wait(60000));
        Form().Note(QStringLiteral("row's keys all sent"));
        ASSERT_EQ(failed.count(), 0) << failed.first().first().toString().toStdString();
    }

    // The page reports what it holds some tens of milliseconds after the keys; a loaded browser may take seconds
    // over a long row, and is waited for while its keys keep arriving.
    void ExpectRow(const QStringList& cells) {
        test::FormState state;
        for (int arrived = -1; arrived != Form().KeysDown();) {
            arrived = Form().KeysDown();
            if (QTest::qWaitFor(
                    [&] {
                        state = Form().Dump();
                        return state.focus == cells.size() + 1 && state.fields.mid(0, cells.size()) == cells;
                    },
                    5000))
                break;
        }
        // A page loaded anew is empty with the focus in its first field, wherever the keys went.
        ASSERT_EQ(Form().Loads(), 1) << Form().LoadHistory().toStdString();
        ASSERT_EQ(state.fields.size(), 6);
        for (int i = 0; i < cells.size(); ++i)
            EXPECT_EQ(state.fields[i], cells[i]) << "field " << i + 1;
        EXPECT_EQ(state.focus, cells.size() + 1) << Form().LoadHistory().toStdString();
    }

    void TypeAndExpect(const QList<QStringList>& rows) {
        for (qsizetype i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE("row " + std::to_string(i + 1));
            WaitUntilThePageTakesKeys();
            if (HasFatalFailure())
                return;
            PrepareRow(rows[i]);
            if (HasFatalFailure())
                return;
            ClearForm();
            if (HasFatalFailure())
                return;
            TypeRow(rows[i]);
            if (HasFatalFailure())
                return;
            ExpectRow(AsTheBrowserReadsKeys(GetParam(), rows[i]));
        }
    }

    static std::unique_ptr<Session> session;
    KeySender* sender = nullptr;
};

std::unique_ptr<Session> BrowserTyping::session;

TEST_P(BrowserTyping, TypesTheCorpusExactly) {
    TypeAndExpect(test::TypingCorpusRows());
}

TEST_P(BrowserTyping, TypesCellsWithMoreDistinctCharactersThanOneKeymapHolds) {
    const QString many = TwoHundredDistinct();
    TypeAndExpect({{many, Reversed(many) + many, U("end")}});
}

TEST_P(BrowserTyping, KeepsSpacesDashesAndBackslashesAtBothEndsOfACell) {
    TypeAndExpect({{U(" spaced "), U("-dashed-"), U("\\slashed\\"), U("  -\\ all \\-  "), U(" ")},
                   {U("\\"), U("-"), U("- a\\b -"), U("\\\\--  --\\\\"), U("end")}});
}

TEST_P(BrowserTyping, TypesEmoji) {
    TypeAndExpect({{U("😀"), U("a😀b 👍🏽 🇩🇪"), U("🦄🦄")}});
}

// A new keymap (Wayland) or new spare mappings (X11) every few keys, mid-cell: the keys before a swap must be
// read with the old keymap and those after it with the new one, though the target reads both at its own pace.
TEST_P(BrowserTyping, LosesAndGarblesNothingWhenTheKeymapChangesEveryFewKeys) {
    sender = session->narrowSender.get();
    QString cell;
    for (int i = 0; i < 150; ++i)
        cell += QChar(u'a' + i % 26) + QString::number(i % 7) + QChar(0x3B1 + i % 20);
    TypeAndExpect({{cell, U("ab-\\ -"), cell.left(100)}});
}

std::string BrowserName(const ::testing::TestParamInfo<Browser>& info) {
    return BrowserTarget::Name(info.param).toStdString();
}

// One suite a browser, so that its tests run one after the other on one browser process.
INSTANTIATE_TEST_SUITE_P(Chromium, BrowserTyping, ::testing::Values(Browser::Chromium), BrowserName);
INSTANTIATE_TEST_SUITE_P(Firefox, BrowserTyping, ::testing::Values(Browser::Firefox), BrowserName);

} // namespace
} // namespace quenlo
