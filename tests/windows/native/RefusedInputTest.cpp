// What Windows refuses and Wine never does: no keys reach a program running as administrator while this
// one does not (UIPI), and none go anywhere while a secure desktop (a UAC prompt, the lock screen) is
// shown; SendInput then takes none of the records it was given. A stand-in for SendInput refuses as
// Windows does, beneath the real driver, the queued sender and the window.
#include "FormTargetClient.h"
#include "app/main_window.h"
#include "typing/KeySenderQueued.h"
#include "typing/windows/KeyDriverWindows.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <gtest/gtest.h>
#include <tuple>
#include <vector>

namespace quenlo {
namespace {

constexpr char kRefused[] = "Windows refused the keystrokes (error 5)";

// SendInput, or from a chosen call on what Windows answers while it blocks input: nothing taken, and
// ERROR_ACCESS_DENIED. Shared by the sender's two drivers, which run on different threads.
class RefusingInput {
public:
    // Refuses the n-th call from now and every one after it, until Allow.
    void RefuseFrom(int n) { refuseAt = calls + n; }
    void Allow() { refuseAt = -1; }
    int Refused() const { return refused; }
    InputSink Sink() {
        return [this](std::vector<INPUT>& inputs) { return Send(inputs); };
    }

private:
    UINT Send(std::vector<INPUT>& inputs) {
        const int call = calls++;
        const int from = refuseAt;
        if (from >= 0 && call >= from) {
            ++refused;
            SetLastError(ERROR_ACCESS_DENIED);
            return 0;
        }
        return SendToWindows(inputs);
    }

    std::atomic<int> calls{0};
    std::atomic<int> refuseAt{-1};
    std::atomic<int> refused{0};
};

KeyActions Chars(const char32_t* text) {
    KeyActions actions;
    for (; *text; ++text)
        actions.push_back(KeyAction::Char(*text));
    return actions;
}

// The driver alone, over a sink that takes what the case says: it stops at the first short answer,
// whatever part of the records was taken, and sends nothing after it.
TEST(KeyDriverWindowsRefused, StopsAtTheFirstShortAnswerWithAMessage) {
    struct Case {
        const char* name;
        int acceptedCalls; // calls answered in full before the short one
        UINT taken;        // records the short call takes
    };
    for (const Case& c :
         {Case{"at the first key", 0, 0}, Case{"after three keys", 3, 0}, Case{"half of a key", 2, 1}}) {
        int calls = 0;
        KeyDriverWindows driver(5000, [&](std::vector<INPUT>& inputs) {
            return ++calls <= c.acceptedCalls ? UINT(inputs.size()) : (SetLastError(ERROR_ACCESS_DENIED), c.taken);
        });
        const std::atomic<bool> cancel{false};
        const DriverResult r = driver.Type(Chars(U"abcdefgh"), cancel);
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_NE(r.message.find(kRefused), std::string::npos) << c.name << ": " << r.message;
        EXPECT_NE(r.message.find("administrator"), std::string::npos) << c.name << ": " << r.message;
        EXPECT_EQ(calls, c.acceptedCalls + 1) << c.name << ": nothing is sent after the refusal";
    }
}

QString Fixture(const char* name) {
    return QStringLiteral(QUENLO_APP_DATA "/") + QLatin1String(name);
}

const QStringList AnnaRow{"Anna", "Elm Street 1", "Leeds", "0113 496 0000", "anna@example.org"};

struct Message {
    QWidget* owner;
    QString text;
};

// The window with the Windows sender over the stand-in, typing into the Win32 test form, a program of
// its own as a user's form would be.
class RefusedInput : public ::testing::Test {
protected:
    void SetUp() override {
        window.Timer2->setInterval(1); // fast ticks: the countdown's length is not what is tested
        window.SetFileDialogRunner([](const FileDialogRequest&) { return Fixture("id_first.xlsx"); });
        window.SetMessageRunner([this](QWidget* owner, const QString&, const QString& text) {
            messages.push_back({owner, text});
        });
        window.SetKeySender(std::make_unique<KeySenderQueued>(
            QStringLiteral("windows"), [this] { return std::make_unique<KeyDriverWindows>(5000, input.Sink()); }));
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QTest::mouseClick(window.cmdBrowseExcel, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([this] { return !window.Filling() && window.lstEntryNo->count() > 0; }, 10000));
        window.cmbDelay->SetText("1");
        ASSERT_TRUE(form.Start()) << form.Error().toStdString();
        ClickEntry();
    }

    void ClickEntry() {
        ListBox* list = window.lstEntryNo;
        const QPoint centre = list->visualRect(list->model()->index(0, 0)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre);
        ASSERT_EQ(list->ListIndex(), 0);
    }

    // The form emptied and in the foreground, then "Start Auto Typing"; returns once the run has ended.
    void TypeIntoForm() {
        ASSERT_TRUE(form.Clear());
        const HWND target = reinterpret_cast<HWND>(UINT_PTR(form.Window()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return GetForegroundWindow() == target; }, 5000));
        ASSERT_TRUE(window.cmdUpload->isEnabled());
        QTest::mouseClick(window.cmdUpload, Qt::LeftButton);
    }

    // The first five fields once the focus is in field focus (the form may still be reading keys).
    QStringList Typed(int focus = 6) {
        test::FormState state;
        std::ignore = QTest::qWaitFor([&] { return (state = form.Dump()).focus == focus; }, 3000);
        return state.fields.mid(0, 5);
    }

    RefusingInput input;
    frmQuenlo window;
    test::FormTargetClient form{QCoreApplication::applicationDirPath() + "/quenlo-test-form.exe"};
    std::vector<Message> messages;
};

// The form belongs to a program running as administrator: Windows refuses the first key. The box says
// why, over the window; nothing was typed, so Start is ready at once and types the row once allowed.
TEST_F(RefusedInput, AtTheFirstKeyTheWindowSaysWhyAndTheRunCanStartAgain) {
    input.RefuseFrom(0);
    TypeIntoForm();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].owner, &window);
    EXPECT_TRUE(messages[0].text.contains(kRefused)) << messages[0].text.toStdString();
    EXPECT_TRUE(messages[0].text.contains("before the first cell")) << messages[0].text.toStdString();
    EXPECT_TRUE(messages[0].text.contains("id_first.xlsx")) << messages[0].text.toStdString();
    EXPECT_EQ(input.Refused(), 1) << "the run stops at the first refusal";
    EXPECT_EQ(form.Dump().fields.join(""), "");
    EXPECT_FALSE(window.lblStatus->isVisible());
    EXPECT_TRUE(window.cmdUpload->isEnabled());

    input.Allow();
    TypeIntoForm();
    EXPECT_EQ(messages.size(), 1u) << messages.back().text.toStdString();
    EXPECT_EQ(Typed(), AnnaRow);
}

// A secure desktop comes up after two cells: the box says how far the run got; choosing the entry again
// lets the row be typed whole.
TEST_F(RefusedInput, MidRowTheWindowSaysHowFarItGotAndTheEntryCanBeTypedAgain) {
    // One call a key: "Anna" and its Tab, "Elm Street 1" and its Tab.
    input.RefuseFrom(5 + 13);
    TypeIntoForm();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].owner, &window);
    EXPECT_TRUE(messages[0].text.contains(kRefused)) << messages[0].text.toStdString();
    EXPECT_TRUE(messages[0].text.contains("after 2 of the 5 cells")) << messages[0].text.toStdString();
    EXPECT_EQ(Typed(3).mid(0, 3), (QStringList{"Anna", "Elm Street 1", ""}));
    EXPECT_FALSE(window.lblStatus->isVisible());

    input.Allow();
    ClickEntry();
    TypeIntoForm();
    EXPECT_EQ(messages.size(), 1u) << messages.back().text.toStdString();
    EXPECT_EQ(Typed(), AnnaRow);
}

} // namespace
} // namespace quenlo
