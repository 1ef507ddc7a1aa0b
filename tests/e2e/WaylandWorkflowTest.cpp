// The workflow end to end on headless sway, on the keyboard alone, as a new user goes through it: the
// program started as a native Wayland client shows its window (floating and sticky, so it stays above
// the form) with "Browse File" focused; Space opens the dialog, the workbook path is typed, the tab order
// leads to the entry list and "Start Auto Typing"; the form is focused during the countdown; its five
// fields receive the row, and ">>" then types the next row. Keys come from a stand-in for the user's own
// keyboard (a virtual keyboard with the us layout).
#include "FormTargetClient.h"
#include "ProgramLog.h"
#include "SwayProbe.h"
#include "WaylandUserKeyboard.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>
#include <cstring>
#include <gtest/gtest.h>

namespace quenlo {
namespace {

using test::FormState;
using test::FormTargetClient;
using test::SwayProbe;

const QString Title = QStringLiteral("Brisvane Quenlo (Form Filling)");

QString Argument(const char* prefix) {
    for (const QString& argument : QCoreApplication::arguments()) {
        if (argument.startsWith(QLatin1String(prefix)))
            return argument.mid(qsizetype(std::strlen(prefix)));
    }
    return {};
}

// Evdev codes of the keys the user presses.
enum : std::uint32_t { KeyTab = 15, KeyEnter = 28, KeySpace = 57 };

class WaylandWorkflow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(user.Ok()) << user.Error();
        ASSERT_TRUE(form.Start({"--fields", "6"})) << form.Error().toStdString();
        program.setProcessEnvironment(log.Environment(QProcessEnvironment::systemEnvironment()));
        program.start(Argument("--quenlo="), {});
        ASSERT_TRUE(program.waitForStarted(5000));
        ASSERT_TRUE(QTest::qWaitFor([this] { return sway.FocusedPid() == program.processId(); }, 10000))
            << "the window did not come up focused";
    }
    void TearDown() override {
        program.terminate();
        if (!program.waitForFinished(5000)) {
            program.kill();
            program.waitForFinished(3000);
        }
    }

    bool Key(std::uint32_t key, int times = 1) {
        for (int i = 0; i < times; ++i) {
            user.Type({key});
            QTest::qWait(150);
        }
        return true;
    }

    bool WindowPinned() {
        const auto window = sway.WindowTitled(Title);
        return window && window->value(QLatin1String("type")).toString() == QLatin1String("floating_con") &&
               window->value(QLatin1String("sticky")).toBool();
    }

    // "Start Auto Typing" has been pressed: the form is focused during the countdown and gets the row.
    FormState TypedIntoForm() {
        EXPECT_TRUE(form.Clear());
        QTest::qWait(500);
        EXPECT_TRUE(sway.Focus(form.Pid())) << "the form could not be focused during the countdown";
        FormState state;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                state = form.Dump();
                return state.focus == 6;
            },
            15000))
            << "five Tabs did not arrive";
        return state;
    }

    void ExpectTyped(const FormState& state, const QStringList& cells) {
        ASSERT_EQ(state.fields.size(), 6);
        EXPECT_EQ(state.fields.mid(0, 5), cells);
        EXPECT_EQ(state.fields[5], "");
    }

    test::WaylandUserKeyboard user{"us"};
    SwayProbe sway;
    FormTargetClient form;
    QProcess program;
    test::ProgramLog log{program, QStringLiteral("quenlo.lists.debug=true")};
};

TEST_F(WaylandWorkflow, ANewUserTypesTwoRowsOnTheKeyboardAlone) {
    EXPECT_TRUE(QTest::qWaitFor([this] { return WindowPinned(); }, 5000)) << "the window is not floating and sticky";

    ASSERT_TRUE(Key(KeySpace)) << "Space on the focused \"Browse File\"";
    ASSERT_TRUE(
        QTest::qWaitFor([this] { return sway.WindowTitled(QStringLiteral("Open Workbook")).has_value(); }, 10000))
        << "Space did not open the dialog: \"Browse File\" was not focused";
    QTest::qWait(500);
    ASSERT_TRUE(user.TypeText((Argument("--data=") + QStringLiteral("/id_first.xlsx")).toStdString()));
    ASSERT_TRUE(Key(KeyEnter));
    if (!QTest::qWaitFor([this] { return !sway.WindowTitled(QStringLiteral("Open Workbook")); }, 1500)) {
        ASSERT_TRUE(Key(KeyEnter)); // a completion popup may take the first Return
    }
    ASSERT_TRUE(QTest::qWaitFor([this] { return !sway.WindowTitled(QStringLiteral("Open Workbook")); }, 5000));
    ASSERT_TRUE(log.WaitFor(QStringLiteral("entries listed"), 1)) << "\"ID\" is chosen at once";

    // Tab order: "Browse File", the entry list, ">>", the key column, the delay, "Start Auto Typing".
    ASSERT_TRUE(Key(KeyTab));
    ASSERT_TRUE(Key(KeySpace)) << "the first entry";
    ASSERT_TRUE(Key(KeyTab, 4));
    ASSERT_TRUE(Key(KeySpace));
    ExpectTyped(TypedIntoForm(), {"Anna", "Elm Street 1", "Leeds", "0113 496 0000", "anna@example.org"});

    // Back in the window: ">>" picks the next row, then "Start Auto Typing" again.
    ASSERT_TRUE(sway.Focus(program.processId()));
    QTest::qWait(300);
    ASSERT_TRUE(Key(KeyTab, 2)) << "from \"Browse File\" to \">>\"";
    ASSERT_TRUE(Key(KeySpace));
    // ">>" is disabled once pressed, so the focus moves on to the key column: two Tabs to the start.
    ASSERT_TRUE(Key(KeyTab, 2));
    ASSERT_TRUE(Key(KeySpace));
    ExpectTyped(TypedIntoForm(), {"Bruno", "Oak Road 2", "York", "01904 123456", "bruno@example.org"});
    EXPECT_EQ(program.state(), QProcess::Running);
}

} // namespace
} // namespace quenlo
