#include "SenderContract.h"

#include "TypingCorpus.h"
#include "typing/TypeFieldText.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace quenlo::test {

namespace {

QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

} // namespace

QStringList ContractDesktop::Corpus() {
    return TypingCorpus();
}

std::string ContractCaseName(const ::testing::TestParamInfo<ContractCase>& info) {
    return info.param.name;
}

// Waits until the form's answers show it done, or unchanged for a while. A form too busy with keys to
// answer is not a stalled one: it is waited for, up to a minute.
FormState WaitForForm(FormTargetClient& form, const std::function<bool(const FormState&)>& done) {
    constexpr qint64 stallMs = 5000;
    constexpr qint64 busyLimitMs = 60000;
    FormState state = form.Dump();
    QElapsedTimer sinceChange;
    QElapsedTimer sinceStart;
    sinceChange.start();
    sinceStart.start();
    while (!done(state) && sinceChange.elapsed() < stallMs && sinceStart.elapsed() < busyLimitMs) {
        QTest::qWait(20);
        const std::optional<FormState> next = form.TryDump();
        if (!next) {
            sinceChange.restart();
            continue;
        }
        if (next->focus == state.focus && next->fields == state.fields)
            continue;
        state = *next;
        sinceChange.restart();
    }
    return state;
}

void SenderContract::SetUp() {
    desktop = GetParam().makeDesktop();
    ASSERT_TRUE(desktop->UseLayout(GetParam().layout)) << "layout " << GetParam().layout;
    sender = desktop->MakeSender();
    ASSERT_TRUE(sender->Available().ok) << sender->Available().message.toStdString();
    form = std::make_unique<FormTargetClient>(GetParam().formProgram);
}

void SenderContract::StartForm() {
    ASSERT_TRUE(form->Start()) << form->Error().toStdString();
}

void SenderContract::ClearForm() {
    ASSERT_TRUE(form->Clear());
    ASSERT_TRUE(desktop->FocusForm(*form)) << "the form did not get the focus";
}

void SenderContract::TypeRow(const QStringList& cells) {
    QSignalSpy ended(sender.get(), &KeySender::RunEnded);
    QSignalSpy failed(sender.get(), &KeySender::SendFailed);
    const KeyResult prepared = sender->Prepare(cells);
    ASSERT_TRUE(prepared.ok) << prepared.message.toStdString();
    for (QString cell : cells) {
        const KeyResult r = TypeFieldText(cell, *sender);
        ASSERT_TRUE(r.ok) << r.message.toStdString();
        ASSERT_TRUE(sender->Send(QStringLiteral("{TAB}")).ok);
    }
    sender->EndRun();
    ASSERT_TRUE(ended.wait(60000));
    ASSERT_EQ(failed.count(), 0) << failed.first().first().toString().toStdString();
}

void SenderContract::ExpectForm(const QStringList& cells) {
    // The target may still be reading the last keys.
    const FormState state = WaitForForm(*form, [&](const FormState& s) { return s.focus == cells.size() % 6 + 1; });
    ASSERT_EQ(state.fields.size(), 6);
    for (int i = 0; i < cells.size(); ++i)
        EXPECT_EQ(state.fields[i], cells[i])
            << "field " << i + 1 << ": " << state.fields[i].size() << " of " << cells[i].size() << " characters";
    EXPECT_EQ(state.focus, cells.size() % 6 + 1);
}

TEST_P(SenderContract, TypesTheCorpusExactlyAndLeavesTheUserKeyboardAsItWas) {
    StartForm();
    const QStringList corpus = desktop->Corpus();
    for (qsizetype i = 0; i < corpus.size(); i += 5) {
        const QStringList cells = corpus.mid(i, 5);
        ClearForm();
        desktop->RememberUserKeyboard(*form);
        TypeRow(cells);
        ExpectForm(cells);
        EXPECT_EQ(desktop->UserKeyboardChanges(*form), "") << "after row " << i / 5 + 1;
    }
}

TEST_P(SenderContract, TypesExactlyWithCapsLockOnAndLeavesItOn) {
    StartForm();
    ClearForm();
    desktop->LockCaps(true);
    desktop->RememberUserKeyboard(*form);
    const QStringList cells{U("Hello World abc XYZ"), U("äöü ÄÖÜ ß € @ qwyz")};
    TypeRow(cells);
    ExpectForm(cells);
    EXPECT_EQ(desktop->UserKeyboardChanges(*form), "");
    desktop->LockCaps(false);
}

TEST_P(SenderContract, KeepsEveryCharacterWhenTheTargetStopsMidCell) {
    StartForm();
    ClearForm();
    QString cell;
    // Some 2,000 characters: a Wayland compositor gives up on a target that has not read that many keys
    // unless they come in few, full messages.
    for (int i = 0; cell.size() < 2000; ++i)
        cell += QChar(0x4E00 + i % 150) + QString::number(i) + u' ';
    // Stopped before the first key, so that however fast the sender is, the keys meet a target that
    // reads nothing for half a second.
    ASSERT_TRUE(form->Suspend());
    QTimer::singleShot(500, [this] { form->Resume(); });
    TypeRow({cell});
    QTest::qWait(600);
    ExpectForm({cell});
}

TEST_P(SenderContract, RefusesToTypeWhileItsOwnWindowIsActive) {
    StartForm();
    QLineEdit own;
    own.show();
    ASSERT_TRUE(desktop->ActivateOwnWindow(own, *sender));
    const KeyResult r = sender->Send(U("abc"));
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.message.contains(U("own window"))) << r.message.toStdString();
    QTest::qWait(200);
    EXPECT_TRUE(own.text().isEmpty());
}

// The tool's window becoming active in the middle of a cell: the keys that still reach it act nowhere
// there, and the run stops before the next cell.
TEST_P(SenderContract, KeysThatReachItsOwnWindowMidCellHaveNoEffectThere) {
    StartForm();
    QLineEdit own;
    own.show();
    // Active once, as a desktop may make a new window; then the form gets the focus back.
    ASSERT_TRUE(desktop->ActivateOwnWindow(own, *sender));
    ClearForm();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sender->FocusedWindow() != own.winId(); }, 5000))
        << "the sender still counts its own window active; the desktop has active: " << desktop->ActiveWindow();
    QSignalSpy failed(sender.get(), &KeySender::SendFailed);
    const QString cell(5000, u'x');
    ASSERT_TRUE(sender->Prepare({cell}).ok);
    ASSERT_TRUE(sender->Send(cell).ok);
    ASSERT_TRUE(sender->Send(QStringLiteral("{TAB}second")).ok);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->Dump().fields.first().isEmpty(); }, 5000));
    ASSERT_TRUE(desktop->ActivateOwnWindow(own, *sender));
    ASSERT_TRUE(failed.count() > 0 || failed.wait(30000));
    EXPECT_TRUE(failed.first().first().toString().contains(U("own window")))
        << failed.first().first().toString().toStdString();
    QTest::qWait(300);
    EXPECT_EQ(own.text().size(), 0) << "keys acted in our own window";
    EXPECT_EQ(form->Dump().fields.value(1), QString()) << "nothing after the stop";
}

} // namespace quenlo::test
