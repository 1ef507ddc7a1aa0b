// The sender contract on the recording backend and on the queued sender over a scripted driver: order,
// AllSent only once keys are out, refusals, cancel and failures, and keys reaching the tool while it types.
#include "typing/KeySenderFactory.h"
#include "typing/KeySenderQueued.h"
#include "typing/KeySenderRecording.h"
#include "typing/TypeFieldText.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace quenlo {
namespace {

// Test texts with non-ASCII characters are written as UTF-8 literals, so "☃" becomes one QString
// character and "😀" a surrogate pair.
QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Types the row as the typing run does: each cell through TypeFieldText, then a Tab.
void TypeRow(KeySender& sender, const QStringList& cells) {
    ASSERT_TRUE(sender.Prepare(cells).ok);
    // Each cell is copied on purpose: TypeFieldText overwrites its argument with the key sequence,
    // and the caller's row must stay as it was for the later comparison with PreparedRows().
    for (QString cell : cells) {
        ASSERT_TRUE(TypeFieldText(cell, sender).ok);
        ASSERT_TRUE(sender.Send(QStringLiteral("{TAB}")).ok);
    }
}

TEST(KeySenderRecording, RecordsAWholeRowInOrder) {
    KeySenderRecording sender;
    QSignalSpy allSent(&sender, &KeySender::AllSent);
    const QStringList row{U("Ann"), U("a{b}(c)+%^~"), QString(), U("two\nlines"), U("{TAB}")};
    TypeRow(sender, row);
    EXPECT_TRUE(sender.Transcript().isEmpty()) << "Send must return before anything is typed";
    ASSERT_TRUE(allSent.wait(2000));
    // One AllSent need not mean that the row is through, so the wait goes on for as long as the
    // sender is busy.
    while (sender.Busy())
        ASSERT_TRUE(allSent.wait(2000));
    // The empty cell adds nothing, so its Tab directly follows the one before it. The cell text
    // "{TAB}" comes out as five characters, because TypeFieldText escapes braces; only the "{TAB}"
    // that TypeRow sends itself becomes the key. The line break in a cell becomes Return.
    EXPECT_EQ(sender.Transcript(), (QStringList{U("Ann"), U("<Tab>"), U("a{b}(c)+%^~"), U("<Tab>"), U("<Tab>"),
                                                U("two<Return>lines"), U("<Tab>"), U("{TAB}"), U("<Tab>")}));
    // The prepared row is the plain cell text, not the escaped sequences that Send receives.
    EXPECT_EQ(sender.PreparedRows(), QList<QStringList>{row});
}

TEST(TypeFieldText, LeavesTheKeySequenceInItsArgument) {
    KeySenderRecording sender;
    QString cell = U("50% + 2^3 ~ 1");
    EXPECT_TRUE(TypeFieldText(cell, sender).ok);
    // The characters with a meaning in a key sequence, here % + ^ ~, are each wrapped in braces;
    // digits, letters and spaces stay.
    EXPECT_EQ(cell, U("50{%} {+} 2{^}3 {~} 1"));
}

TEST(KeySenderRecording, RefusesOwnWindowAndStopsWhenTheFocusLeavesTheTarget) {
    KeySenderRecording sender;
    QSignalSpy failed(&sender, &KeySender::SendFailed);
    // With window 42 both the tool's own and focused, Send refuses at the call, so nothing is
    // queued and no signal is needed to learn of it.
    sender.SetOwnWindows({42});
    sender.SetFocusedWindow(42);
    EXPECT_FALSE(sender.Send(U("x")).ok);

    sender.SetFocusedWindow(7);
    sender.SetTargetWindow(7);
    ASSERT_TRUE(sender.Send(U("a")).ok);
    ASSERT_TRUE(sender.Send(U("b")).ok);
    QSignalSpy allSent(&sender, &KeySender::AllSent);
    ASSERT_TRUE(allSent.wait(2000));
    sender.SetFocusedWindow(8);
    // Unlike the own-window case, this Send is accepted: the focus is compared with the target
    // when the keys are due, so the loss shows up as SendFailed and "c" is missing from the
    // transcript.
    ASSERT_TRUE(sender.Send(U("c")).ok);
    ASSERT_TRUE(failed.wait(2000));
    EXPECT_EQ(sender.Transcript(), (QStringList{U("a"), U("b")}));
}

TEST(KeySenderRecording, ReportsUntypableCharactersAtPrepare) {
    KeySenderRecording sender;
    sender.SetUntypable(U("☃"));
    const KeyResult r = sender.Prepare({U("ok"), U("snow ☃")});
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.message.contains(U("☃")));
}

TEST(KeySenderFactory, ForcedChoicesAndFallback) {
    EXPECT_EQ(CreateKeySender(KeySenderKind::Recording)->BackendName(), U("recording"));
    // The None kind still yields a sender object, so callers need no null check: it refuses every
    // request here and its Available() carries a message to show.
    const auto none = CreateKeySender(KeySenderKind::None);
    EXPECT_EQ(none->BackendName(), U("none"));
    EXPECT_FALSE(none->Available().ok);
    EXPECT_FALSE(none->Available().message.isEmpty());
    EXPECT_FALSE(none->Send(U("x")).ok);
    // This test runs on the offscreen platform, which no backend serves.
    EXPECT_EQ(CreateKeySender()->BackendName(), U("none"));
}

// A driver that records what it types, slowly if asked, and can fail on a given character.
struct Script {
    // The driver types on a thread other than the test's. It takes this lock to write typed,
    // begun, runsEnded and endWaits, and Typed() takes it to read a run in progress.
    std::mutex mutex;
    KeyActions typed;
    std::u32string begun;
    int runsEnded = 0;
    std::vector<int> endWaits; // waitMs of each EndRun
    int usPerKey = 0;
    // 0 means no scripted failure.
    char32_t failOn = 0;
    // Focus 1 and own window 0 differ, so by default the focused window is not the tool's own and
    // Send is accepted.
    WindowId focus = 1;
    WindowId ownWindow = 0;
    int fence = 0; // what Fence returns
};

// Keeps nothing itself but a reference to the Script, so the test can read the outcome after the
// driver is gone. The Script must therefore outlive the sender that owns the driver.
class ScriptedDriver : public KeyDriver {
public:
    explicit ScriptedDriver(Script& s) : s_(s) {}
    DriverResult Available() override { return DriverResult::Ok(); }
    std::u32string Untypable(const std::u32string& chars) override {
        return chars.find(U'☃') != std::u32string::npos ? U"☃" : U"";
    }
    DriverResult BeginRun(const std::u32string& chars) override {
        std::lock_guard lock(s_.mutex);
        s_.begun = chars;
        return DriverResult::Ok();
    }
    DriverResult Type(const KeyActions& actions, const std::atomic<bool>& cancel) override {
        for (const KeyAction& a : actions) {
            // Looked at before each key, so a cancel takes effect at the next key, not in the
            // middle of one. The result is still Ok: a cancel is not a failure.
            if (cancel)
                break;
            // Tested before the key is recorded, so the failing character never appears in typed.
            // Actions without a character have code point 0 and must not match a failOn of 0.
            if (a.codePoint != 0 && a.codePoint == s_.failOn)
                return DriverResult::Failed("scripted failure");
            // The sleep comes before the lock, so that Typed() is not held up for the length of a
            // key.
            std::this_thread::sleep_for(std::chrono::microseconds(s_.usPerKey));
            std::lock_guard lock(s_.mutex);
            s_.typed.push_back(a);
        }
        return DriverResult::Ok();
    }
    void EndRun(int waitMs) override {
        std::lock_guard lock(s_.mutex);
        ++s_.runsEnded;
        s_.endWaits.push_back(waitMs);
    }
    WindowId FocusedWindow() override { return s_.focus; }
    bool OwnedByThisProcess(WindowId w) override { return w == s_.ownWindow; }
    int Fence() override { return s_.fence; }

private:
    Script& s_;
};

class QueuedSender : public ::testing::Test {
protected:
    // Declared before the sender and so destroyed after it: the sender's destructor may still end
    // a run, which writes to the script.
    Script script;
    KeySenderQueued sender{QStringLiteral("scripted"), [this] { return std::make_unique<ScriptedDriver>(script); }};

    QString Typed() {
        std::lock_guard lock(script.mutex);
        // Rendered as the recording backend does it, so both kinds of test expect the same
        // notation, such as <Tab>.
        return KeySenderRecording::Render(script.typed);
    }
    // True at once when nothing is queued, for instance after refused Sends, where no AllSent
    // would come; otherwise false if none comes in 5 seconds.
    bool WaitIdle() {
        QSignalSpy allSent(&sender, &KeySender::AllSent);
        return !sender.Busy() || allSent.wait(5000);
    }
};

TEST_F(QueuedSender, ReturnsAtOnceAndKeepsOrderAcrossCalls) {
    // 2000 keys at 200 µs take at least 0.4 s, which leaves time to see the sender busy and the
    // long cell unfinished.
    script.usPerKey = 200;
    const QString longCell(2000, u'x');
    TypeRow(sender, {longCell, U("b{c}"), U("😀")});
    EXPECT_TRUE(sender.Busy());
    EXPECT_LT(Typed().size(), longCell.size()) << "queuing must not wait for the keys";
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Typed(), longCell + U("<Tab>b{c}<Tab>😀<Tab>"));
    // BeginRun gets each character of the row once, in order of first use: 2000 x's give one x.
    // The braces are there as plain text, and Tab is not.
    EXPECT_EQ(script.begun, U"xb{c}😀") << "the whole row is planned before the first key";
}

TEST_F(QueuedSender, EmptySequenceSendsNothingButStillReportsAllSent) {
    QSignalSpy allSent(&sender, &KeySender::AllSent);
    ASSERT_TRUE(sender.Send(QString()).ok);
    ASSERT_TRUE(allSent.wait(2000));
    EXPECT_EQ(Typed(), QString());
}

TEST_F(QueuedSender, RefusesInvalidSequencesUntypableRowsAndOwnWindows) {
    // A '+' with nothing after it is not a valid sequence; as text it would be written {+}. The
    // control character below is refused as well.
    EXPECT_FALSE(sender.Send(U("ab+")).ok);
    EXPECT_FALSE(sender.Send(QString(QChar(7))).ok);
    const KeyResult prepared = sender.Prepare({U("snow ☃")});
    EXPECT_FALSE(prepared.ok);
    // The snowman is named by its code point, U+2603, in this message.
    EXPECT_TRUE(prepared.message.contains(U("U+2603")));
    // The focused window is 1 by default, so this makes it the tool's own.
    script.ownWindow = 1;
    EXPECT_FALSE(sender.Send(U("a")).ok);
    EXPECT_TRUE(WaitIdle());
    EXPECT_EQ(Typed(), QString());
}

TEST_F(QueuedSender, CancelDropsTheQueueAndEndsTheRun) {
    // 500 keys at 2 ms need at least a second, and the cancel comes after about 50 ms: some 25
    // keys at most are out by then, and the Tab is still in the queue.
    script.usPerKey = 2000;
    QSignalSpy ended(&sender, &KeySender::RunEnded);
    QSignalSpy allSent(&sender, &KeySender::AllSent);
    ASSERT_TRUE(sender.Send(QString(500, u'a')).ok);
    ASSERT_TRUE(sender.Send(U("{TAB}")).ok);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    sender.Cancel();
    ASSERT_TRUE(ended.wait(3000));
    EXPECT_FALSE(sender.Busy());
    const QString typed = Typed();
    EXPECT_GT(typed.size(), 0);
    EXPECT_LT(typed.size(), 500);
    EXPECT_FALSE(typed.contains(U("<Tab>")));
    EXPECT_EQ(script.runsEnded, 1);
    // Lets a signal still waiting in the event queue arrive, as otherwise the count of 0 would
    // prove nothing.
    QCoreApplication::processEvents();
    EXPECT_EQ(allSent.count(), 0) << "a cancelled run is not reported as sent";
}

// Stop pressed while the last cell still goes out: the run's End is queued already, and the keyboard
// must still be restored before the run is reported ended, once.
TEST_F(QueuedSender, CancelAfterTheLastCellStillRestoresTheKeyboard) {
    script.usPerKey = 2000;
    QSignalSpy ended(&sender, &KeySender::RunEnded);
    ASSERT_TRUE(sender.Send(QString(500, u'a')).ok);
    sender.EndRun();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    sender.Cancel();
    ASSERT_TRUE(ended.wait(5000));
    {
        std::lock_guard lock(script.mutex);
        // Exactly one: the cancel and the End already queued must not each end the run.
        EXPECT_EQ(script.runsEnded, 1) << "keymap and locks not restored";
        EXPECT_LT(script.typed.size(), 500u);
    }
    // A second RunEnded would be delivered here.
    QCoreApplication::processEvents();
    EXPECT_EQ(ended.count(), 1);
    EXPECT_FALSE(sender.Busy());
}

// Closing the window cancels the run and then destroys the sender at once: the keyboard must still be
// restored, after the target has had a moment for the keys already sent.
TEST(QueuedSenderShutdown, DestroyedRightAfterACancelStillEndsTheRun) {
    Script script;
    // 50 keys at 20 ms last a second, so the cancel after 30 ms and the destructor right behind it
    // meet a run in progress.
    script.usPerKey = 20000;
    auto sender = std::make_unique<KeySenderQueued>(QStringLiteral("scripted"),
                                                    [&script] { return std::make_unique<ScriptedDriver>(script); });
    ASSERT_TRUE(sender->Send(QString(50, u'a')).ok);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    sender->Cancel();
    sender.reset();
    // Read without waiting: the run must have ended by the time the destructor returns. The
    // assertion also guards the index into endWaits below.
    ASSERT_EQ(script.runsEnded, 1);
    EXPECT_GT(script.endWaits[0], 0);
}

TEST_F(QueuedSender, AFailureStopsTheRunAndDropsWhatFollows) {
    script.failOn = U'!';
    QSignalSpy failed(&sender, &KeySender::SendFailed);
    ASSERT_TRUE(sender.Send(U("ab")).ok);
    ASSERT_TRUE(sender.Send(U("c!d")).ok);
    ASSERT_TRUE(sender.Send(U("ef")).ok);
    ASSERT_TRUE(failed.wait(3000));
    EXPECT_EQ(failed.first().first().toString(), U("scripted failure"));
    // "ab" and the c of "c!d" are out; the d after the failing key and the whole of "ef" are
    // dropped.
    EXPECT_EQ(Typed(), U("abc"));
    EXPECT_EQ(script.runsEnded, 1);
    // The next run starts afresh.
    script.failOn = 0;
    ASSERT_TRUE(sender.Send(U("g")).ok);
    ASSERT_TRUE(WaitIdle());
    // The script keeps what earlier runs typed, so the g follows the old abc.
    EXPECT_EQ(Typed(), U("abcg"));
}

TEST_F(QueuedSender, StopsWhenTheFocusLeavesTheTarget) {
    QSignalSpy failed(&sender, &KeySender::SendFailed);
    sender.SetTargetWindow(1);
    ASSERT_TRUE(sender.Send(U("a")).ok);
    ASSERT_TRUE(WaitIdle());
    // The target is window 1, so the next key finds the focus elsewhere; the Send itself is still
    // accepted.
    script.focus = 2;
    ASSERT_TRUE(sender.Send(U("b")).ok);
    ASSERT_TRUE(failed.wait(3000));
    EXPECT_TRUE(failed.first().first().toString().contains(U("focus")));
    EXPECT_EQ(Typed(), U("a"));
}

// Keys that reach the tool's own window, as the desktop may hand it a run's keys: swallowed while keys go
// out, untouched before and as soon as the sender is done, whether the keys all went out, the run was
// cancelled or it failed.
TEST_F(QueuedSender, SwallowsKeysReachingItsOwnWindowOnlyWhileKeysGoOut) {
    QWidget window;
    auto* field = new QLineEdit(&window);
    auto* button = new QPushButton(QStringLiteral("Start"), &window);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(field);
    layout->addWidget(button);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    QObject::connect(new QShortcut(QKeySequence(Qt::Key_F5), &window), &QShortcut::activated, [&] { ++clicks; });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Tries three ways a key can act: text in a field, Space on a button and a shortcut. The last
    // two both raise clicks, hence before + 2. It clears the field first, so it can be repeated.
    const auto keysAct = [&] {
        field->clear();
        const int before = clicks;
        QTest::keyClicks(field, "ab");
        QTest::keyClick(button, Qt::Key_Space);
        QTest::keyClick(field, Qt::Key_F5);
        return field->text() == U("ab") && clicks == before + 2;
    };
    // Shows that the keys do act without a run; otherwise the swallowing checked below could pass
    // for the wrong reason.
    ASSERT_TRUE(keysAct()) << "before the run";

    script.usPerKey = 1000;
    script.failOn = U'!';
    // Each ending is a void function because the ASSERT macros return from the function they stand
    // in.
    const std::vector<std::pair<const char*, std::function<void()>>> endings = {
        {"all sent", [&] { ASSERT_TRUE(WaitIdle()); }},
        {"cancelled", [&] { sender.Cancel(); }},
        {"failed", [&] { ASSERT_TRUE(sender.Send(U("x!")).ok); }},
    };
    for (const auto& [ending, end] : endings) {
        // At least 0.3 s of typing, so that keysAct runs while keys go out. In the failing case
        // "x!" queues behind these.
        ASSERT_TRUE(sender.Send(QString(300, u'x')).ok) << ending;
        EXPECT_FALSE(keysAct()) << ending << ": a key acted while keys were going out";
        EXPECT_EQ(field->text(), QString()) << ending;
        end();
        // Polled, since the guard may lift a little after the last key; the wait also runs the
        // event loop that delivers the sender's signals.
        EXPECT_TRUE(QTest::qWaitFor(keysAct, 3000)) << ending << ": keys still swallowed afterwards";
        EXPECT_FALSE(sender.Busy()) << ending;
    }
}

// Where the driver sent a fence after a failure (keys may still be on their way to the tool's window),
// keys stay swallowed past the tail after a stop until the fence's release arrives, or at most for kFenceMs.
TEST_F(QueuedSender, AfterAFailureWithAFenceSwallowsKeysUntilTheFenceArrives) {
    QLineEdit field;
    field.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&field));
    const auto keysAct = [&] {
        field.clear();
        QTest::keyClicks(&field, "ab");
        return field.text() == U("ab");
    };
    script.failOn = U'!';
    script.fence = Qt::Key_Shift;
    for (const bool fenceArrives : {true, false}) {
        QSignalSpy failed(&sender, &KeySender::SendFailed);
        ASSERT_TRUE(sender.Send(U("x!")).ok);
        ASSERT_TRUE(failed.wait(5000));
        QElapsedTimer sinceFailure;
        sinceFailure.start();
        // Waits beyond the usual tail after a stop, so that keys still swallowed now are held back
        // by the fence alone.
        QTest::qWait(OwnKeyGuard::kStoppedTailMs + 4 * OwnKeyGuard::kTailMs);
        // On a slow machine the wait may outlast kFenceMs; the guard may then have lifted rightly,
        // and the check is left out.
        if (sinceFailure.elapsed() < OwnKeyGuard::kFenceMs) {
            EXPECT_FALSE(keysAct()) << "fence arrives " << fenceArrives << ": a key acted before the fence";
        }
        if (fenceArrives) {
            // The click's release of Shift is the fence the script announced, and keys must act
            // directly after it.
            QTest::keyClick(&field, Qt::Key_Shift);
            EXPECT_TRUE(keysAct()) << "keys still swallowed after the fence";
        } else {
            // With no fence arriving, the time limit alone must lift the guard; the 3 seconds on
            // top are slack for a loaded machine.
            EXPECT_TRUE(QTest::qWaitFor(keysAct, OwnKeyGuard::kFenceMs + 3000)) << "the guard never lifted";
        }
    }
}

} // namespace
} // namespace quenlo
