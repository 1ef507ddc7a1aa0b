// frmQuenlo under a real X server and openbox: what the window manager makes of it, Timer1 putting it
// back on top without taking the focus, and closing the real program.
#include "app/main_window.h"
#include "tests/platform/StackingHelperProcess.h"
#include "tests/platform/X11Probe.h"

#include <QApplication>
#include <QProcess>
#include <QTest>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

namespace quenlo {
namespace {

using test::X11Probe;

const QString Title = QStringLiteral("Brisvane Quenlo (Form Filling)");

class MainWindowDesktop : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(probe.Connected()) << "needs an X display"; }
    void Show() {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        id = static_cast<uint32_t>(window.winId());
        ASSERT_TRUE(QTest::qWaitFor([this] { return probe.IcccmState(id) == 1; }, 5000)) << "not managed";
    }

    X11Probe probe;
    frmQuenlo window;
    uint32_t id = 0;
};

TEST_F(MainWindowDesktop, OnTopWithoutTaskbarEntryAndOfFixedSize) {
    Show();
    const QStringList states = probe.WmStates(id);
    EXPECT_TRUE(states.contains("_NET_WM_STATE_SKIP_TASKBAR")) << states.join(' ').toStdString();
    EXPECT_TRUE(states.contains("_NET_WM_STATE_ABOVE")) << states.join(' ').toStdString();

    const X11Probe::SizeHints hints = probe.NormalHints(id);
    EXPECT_TRUE(hints.hasMin && hints.hasMax);
    EXPECT_EQ(QSize(hints.minWidth, hints.minHeight), QSize(233, 560));
    EXPECT_EQ(QSize(hints.maxWidth, hints.maxHeight), QSize(233, 560));

    const QStringList actions = probe.AllowedActions(id);
    EXPECT_TRUE(actions.contains("_NET_WM_ACTION_MINIMIZE"));
    EXPECT_TRUE(actions.contains("_NET_WM_ACTION_CLOSE"));
    EXPECT_TRUE(actions.contains("_NET_WM_ACTION_MOVE"));
    EXPECT_FALSE(actions.contains("_NET_WM_ACTION_RESIZE"));
    EXPECT_FALSE(actions.contains("_NET_WM_ACTION_MAXIMIZE_HORZ") || actions.contains("_NET_WM_ACTION_MAXIMIZE_VERT"));

    probe.RequestResize(id, 400, 700);
    QTest::qWait(300);
    EXPECT_EQ(probe.ClientGeometry(id).size(), QSize(233, 560));
}

// A window without a taskbar button is no focus target of its own for some window managers (openbox);
// the first show still makes it the active window, with the focus on "Browse File".
TEST_F(MainWindowDesktop, ActiveWithTheFocusOnBrowseFileWhenFirstShown) {
    Show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return probe.ActiveWindow() == id; }, 3000));
    EXPECT_EQ(probe.FocusedClient(), id);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.isActiveWindow(); }, 2000));
    EXPECT_EQ(QApplication::focusWidget(), window.cmdBrowseExcel);
}

TEST_F(MainWindowDesktop, CentredOnTheScreenWhenFirstShown) {
    Show();
    const QPoint offset = probe.FrameGeometry(id).center() - probe.ScreenGeometry().center();
    // The frame is not known before the first map, so the title bar may shift it by its own height.
    EXPECT_LE(std::abs(offset.x()), 2);
    EXPECT_LE(std::abs(offset.y()), 25);
}

TEST_F(MainWindowDesktop, Timer1PutsItBackOnTopAndLeavesTheFocusInTheOtherApplication) {
    Show();
    test::StackingHelperProcess helper;
    const uint32_t other = helper.Start(true);
    ASSERT_NE(other, 0u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return probe.IsAbove(other, id); }, 2000)) << "helper was not put above";

    // Timer1 ticks once a second: back on top within a second (and some slack for a loaded machine).
    EXPECT_TRUE(QTest::qWaitFor([&] { return probe.IsAbove(id, other); }, 1500));
    EXPECT_EQ(probe.ActiveWindow(), other);
    EXPECT_EQ(probe.FocusedClient(), other);

    QTest::qWait(2100); // two more ticks
    EXPECT_TRUE(probe.IsAbove(id, other));
    EXPECT_EQ(probe.FocusedClient(), other);
}

QString ProgramArgument(const char* prefix) {
    for (const QString& argument : QCoreApplication::arguments()) {
        if (argument.startsWith(QLatin1String(prefix))) {
            return argument.mid(static_cast<int>(std::strlen(prefix)));
        }
    }
    return {};
}

TEST(ProgramDesktop, ClosingTheWindowEndsTheProgram) {
    X11Probe probe;
    ASSERT_TRUE(probe.Connected());
    QProcess program;
    program.start(ProgramArgument("--quenlo="), {});
    ASSERT_TRUE(program.waitForStarted(5000));
    uint32_t id = 0;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (id = probe.FindByTitle(Title)) != 0; }, 10000));
    QTest::qWait(200);
    probe.RequestClose(id);
    EXPECT_TRUE(program.waitForFinished(5000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    if (program.state() != QProcess::NotRunning) {
        program.kill();
        program.waitForFinished(3000);
    }
}

} // namespace
} // namespace quenlo
