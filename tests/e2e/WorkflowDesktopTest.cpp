// The whole workflow as a new user goes through it, under a real X server and openbox: the program
// started, "Browse File" clicked, the workbook typed into the real open-file dialog, key column and entry
// chosen, "Start Auto Typing" clicked and the focus put into the form during the countdown; the form
// must receive the five cells in five fields, the status line must count down and hide, and ">>" must
// type the next row. Clicks and keys come from xdotool, as a user's would.
#include "FormTargetClient.h"
#include "ProgramLog.h"
#include "tests/platform/X11Probe.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <cstring>
#include <gtest/gtest.h>

namespace quenlo {
namespace {

using test::FormState;
using test::FormTargetClient;
using test::X11Probe;

const QString Title = QStringLiteral("Brisvane Quenlo (Form Filling)");

QString Argument(const char* prefix) {
    for (const QString& argument : QCoreApplication::arguments()) {
        if (argument.startsWith(QLatin1String(prefix))) {
            return argument.mid(static_cast<int>(std::strlen(prefix)));
        }
    }
    return {};
}

QString Fixture(const char* name) {
    return Argument("--data=") + QLatin1Char('/') + QLatin1String(name);
}

bool Xdo(const QStringList& arguments) {
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), arguments);
    return xdotool.waitForFinished(10000) && xdotool.exitCode() == 0;
}

// Points of the window's client area (logical pixels of the design).
const QPoint BrowseButton(117, 119);
const QPoint KeyColumnList(117, 168);
const QPoint FirstEntry(60, 218);
const QPoint NextButton(47, 490);
const QPoint StartButton(143, 490);
const QRect StatusLine(30, 522, 180, 26);

class WorkflowDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(probe.Connected()) << "needs an X display";
        ASSERT_TRUE(form.Start({"--fields", "6"})) << form.Error().toStdString();
        program.setProcessEnvironment(log.Environment(Environment()));
        program.start(Argument("--quenlo="), {});
        ASSERT_TRUE(program.waitForStarted(5000));
        ASSERT_TRUE(QTest::qWaitFor([this] { return (window = probe.FindByTitle(Title)) != 0; }, 10000));
        ASSERT_TRUE(QTest::qWaitFor([this] { return probe.IcccmState(window) == 1; }, 5000));
        QTest::qWait(300);
    }
    // The program's environment, and with it the regional settings it starts under.
    virtual QProcessEnvironment Environment() const { return QProcessEnvironment::systemEnvironment(); }

    void TearDown() override {
        if (window != 0) {
            probe.RequestClose(window);
        }
        if (!program.waitForFinished(5000)) {
            program.kill();
            program.waitForFinished(3000);
        }
    }

    void Click(uint32_t target, QPoint at) {
        ASSERT_TRUE(Xdo({"mousemove", "--window", QString::number(target), QString::number(at.x()),
                         QString::number(at.y()), "click", "1"}));
        QTest::qWait(150);
    }
    void Key(const QString& key) {
        ASSERT_TRUE(Xdo({"key", "--clearmodifiers", key}));
        QTest::qWait(100);
    }

    // The screen as it is, saved beside the test for a failure's message.
    std::string SavedScreen(const char* what) {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        const QString path = QDir::current().filePath(QStringLiteral("%1-%2.png").arg(test->name(), what));
        if (!QGuiApplication::primaryScreen()->grabWindow(0).save(path))
            return "; the screen could not be saved";
        return "; the screen is in " + path.toStdString();
    }

    // "Browse File", then the path typed into the dialog's file-name field and Return.
    void ChooseWorkbook(const QString& path) {
        const int reads = log.Count(QStringLiteral("key columns read"));
        Click(window, BrowseButton);
        uint32_t dialog = 0;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = probe.FindByTitle("Open Workbook")) != 0; }, 10000))
            << "no open-file dialog";
        ASSERT_TRUE(QTest::qWaitFor([&] { return probe.FocusedClient() == dialog; }, 5000));
        EXPECT_TRUE(probe.IsAbove(dialog, window)) << "the dialog opens above the stays-on-top window";
        QTest::qWait(300);
        ASSERT_TRUE(Xdo({"type", "--delay", "10", path}));
        QTest::qWait(300);
        Key("Return");
        // A completion popup may take the first Return. A dialog that is only slow to close has taken it,
        // and a second Return could then reach the window and press "Browse File" again.
        const auto stillOpen = [&](int ms) {
            return !QTest::qWaitFor([&] { return probe.FindByTitle("Open Workbook") == 0; }, ms) &&
                   probe.FocusedClient() == dialog && log.Count(QStringLiteral("key columns read")) == reads;
        };
        if (stillOpen(1500))
            Key("Return");
        // Under load the dialog has taken a Return as the completion of the folder, and shown that folder
        // with its name field empty (seen on its screen): as a user then does, the file's name again, once
        // the dialog has done nothing for a while.
        if (stillOpen(5000)) {
            qInfo("the dialog is still open: the file's name typed again");
            Key("ctrl+a");
            ASSERT_TRUE(Xdo({"type", "--delay", "10", QFileInfo(path).fileName()}));
            QTest::qWait(300);
            Key("Return");
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return probe.FindByTitle("Open Workbook") == 0; }, 30000))
            << "the dialog is still open" << SavedScreen("dialog-open");
        ASSERT_TRUE(log.WaitFor(QStringLiteral("key columns read"), reads + 1));
    }

    void ChooseFirstKeyColumn() {
        const int fills = log.Count(QStringLiteral("entries listed"));
        Click(window, KeyColumnList);
        Key("Down");
        Key("Return");
        ASSERT_TRUE(log.WaitFor(QStringLiteral("entries listed"), fills + 1));
    }

    int RedPixels() {
        const QImage image =
            QGuiApplication::primaryScreen()
                ->grabWindow(window, StatusLine.x(), StatusLine.y(), StatusLine.width(), StatusLine.height())
                .toImage();
        int red = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                red += c.red() > 200 && c.green() < 80 && c.blue() < 80;
            }
        }
        return red;
    }

    // Clicks "Start Auto Typing", puts the focus into the form's first field during the countdown and
    // waits for the row; checks that the status line showed several captions and then hid.
    FormState StartAndType() {
        EXPECT_TRUE(form.Clear());
        Click(window, StartButton);
        QTest::qWait(300);
        QList<QImage> captions;
        captions << Status();
        Click(static_cast<uint32_t>(form.Window()), QPoint(60, 25));
        EXPECT_EQ(probe.FocusedClient(), form.Window());
        QTest::qWait(1200);
        captions << Status();
        FormState state;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                state = form.Dump();
                return state.focus == 6;
            },
            15000))
            << "five Tabs did not arrive";
        EXPECT_TRUE(QTest::qWaitFor([&] { return RedPixels() == 0; }, 5000)) << "the status line hides at the end";
        EXPECT_GT(captions[0].width(), 0);
        EXPECT_NE(captions[0], captions[1]) << "the status line counts down";
        return state;
    }
    QImage Status() {
        return QGuiApplication::primaryScreen()
            ->grabWindow(window, StatusLine.x(), StatusLine.y(), StatusLine.width(), StatusLine.height())
            .toImage();
    }

    void ExpectTyped(const FormState& state, const QStringList& cells) {
        ASSERT_EQ(state.fields.size(), 6);
        EXPECT_EQ(state.fields.mid(0, 5), cells);
        EXPECT_EQ(state.fields[5], "");
        EXPECT_EQ(state.focus, 6) << "the fifth Tab moves on to the sixth field";
    }

    X11Probe probe;
    FormTargetClient form;
    QProcess program;
    test::ProgramLog log{program, QStringLiteral("quenlo.lists.debug=true")};
    uint32_t window = 0;
};

TEST_F(WorkflowDesktop, AWorkbookWithAFirstColumnIdIsTypedRowAfterRow) {
    ChooseWorkbook(Fixture("id_first.xlsx"));
    ASSERT_TRUE(log.WaitFor(QStringLiteral("entries listed"), 1)) << "\"ID\" is chosen at once";
    Click(window, FirstEntry);
    ExpectTyped(StartAndType(), {"Anna", "Elm Street 1", "Leeds", "0113 496 0000", "anna@example.org"});
    Click(window, NextButton);
    ExpectTyped(StartAndType(), {"Bruno", "Oak Road 2", "York", "01904 123456", "bruno@example.org"});
}

TEST_F(WorkflowDesktop, AWorkbookWithoutIdTypesItsFirstFiveColumnsOfTheChosenKey) {
    ChooseWorkbook(Fixture("no_id.xlsx"));
    ChooseFirstKeyColumn();
    Click(window, FirstEntry);
    ExpectTyped(StartAndType(), {"Anna", "Leeds", "0113 496 0000", "anna@example.org", "first"});
    Click(window, NextButton);
    ExpectTyped(StartAndType(), {"Bruno", "York", "01904 123456", "bruno@example.org", "second"});
}

TEST_F(WorkflowDesktop, ReservedCharactersAndEmptyCellsArriveAsTheSpreadsheetShowsThem) {
    ChooseWorkbook(Fixture("reserved.xlsx"));
    ASSERT_TRUE(log.WaitFor(QStringLiteral("entries listed"), 1));
    Click(window, FirstEntry);
    ExpectTyped(StartAndType(), {"{a}(b)", "50% + 2^3 ~ 1", "", "00042", "2024-03-01"});
    Click(window, NextButton);
    ExpectTyped(StartAndType(), {"{TAB}", "", "", "00007", "Zoë 😀"});
}

// A user whose system speaks German, as LANG sets it on a Linux desktop.
class WorkflowDesktopGerman : public WorkflowDesktop {
protected:
    QProcessEnvironment Environment() const override {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"LC_ALL", "LC_NUMERIC", "LC_TIME", "LC_MESSAGES", "LANGUAGE"}) {
            environment.remove(QLatin1String(name));
        }
        environment.insert(QStringLiteral("LANG"), QStringLiteral("de_DE.UTF-8"));
        return environment;
    }
};

TEST_F(WorkflowDesktopGerman, UnderGermanSettingsNumbersArriveAsAGermanSpreadsheetShowsThem) {
    ChooseWorkbook(Fixture("amounts.xlsx"));
    ASSERT_TRUE(log.WaitFor(QStringLiteral("entries listed"), 1));
    Click(window, FirstEntry);
    ExpectTyped(StartAndType(), {"1.234,50", "12,5%", "2,5", "WAHR", "15.03.2023"});
}

TEST_F(WorkflowDesktop, AWorkbookThatCannotBeListedIsExplainedInABoxAboveTheWindow) {
    ChooseWorkbook(Fixture("header_only.xlsx"));
    uint32_t box = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            box = probe.ActiveWindow();
            return box != 0 && box != window && box != form.Window();
        },
        5000))
        << "no message box";
    EXPECT_TRUE(probe.IsAbove(box, window)) << "the box opens above the stays-on-top window";
    Key("Return");
    EXPECT_TRUE(QTest::qWaitFor([&] { return probe.IcccmState(box) != 1; }, 5000)) << "the box closes";
    EXPECT_EQ(program.state(), QProcess::Running);
}

} // namespace
} // namespace quenlo
