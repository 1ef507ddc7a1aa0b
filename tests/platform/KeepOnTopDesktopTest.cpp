// KeepOnTop under a real X server and openbox: stacking, focus and minimized state as the window manager
// reports them.
#include "platform/KeepOnTop.h"
#include "tests/platform/StackingHelperProcess.h"
#include "tests/platform/X11Probe.h"

#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

namespace quenlo {
namespace {

using test::X11Probe;

class KeepOnTopDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(probe.Connected()) << "needs an X display";
        window.setWindowTitle("keep on top");
        window.setGeometry(500, 250, 240, 320);
    }
    // Shows the window with KeepOnTop called first, as the main window's Load does.
    void ShowOnTop() {
        KeepOnTop(window);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        id = static_cast<uint32_t>(window.winId());
        ASSERT_TRUE(QTest::qWaitFor([this] { return probe.IcccmState(id) == 1; }, 5000)) << "not managed";
    }

    X11Probe probe;
    QWidget window;
    uint32_t id = 0;
};

TEST_F(KeepOnTopDesktop, BeforeTheFirstShowItMapsTheWindowAboveFromItsFirstFrame) {
    ShowOnTop();
    EXPECT_TRUE(probe.WmStates(id).contains("_NET_WM_STATE_ABOVE"));
}

TEST_F(KeepOnTopDesktop, StaysAboveANormalWindowThatHasTheFocus) {
    ShowOnTop();
    test::StackingHelperProcess helper;
    const uint32_t other = helper.Start(false);
    ASSERT_NE(other, 0u);
    // The helper has the focus when it says so; the window manager names it active a moment later.
    ASSERT_TRUE(QTest::qWaitFor([&] { return probe.ActiveWindow() == other; }, 5000));
    KeepOnTop(window);
    EXPECT_TRUE(QTest::qWaitFor([&] { return probe.IsAbove(id, other); }, 2000));
    EXPECT_EQ(probe.ActiveWindow(), other);
    EXPECT_EQ(probe.FocusedClient(), other);
}

TEST_F(KeepOnTopDesktop, ComesBackAboveAnotherStaysOnTopWindowAndLeavesItTheFocus) {
    ShowOnTop();
    test::StackingHelperProcess helper;
    const uint32_t other = helper.Start(true);
    ASSERT_NE(other, 0u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return probe.IsAbove(other, id); }, 2000)) << "helper was not put above";
    ASSERT_EQ(probe.FocusedClient(), other);
    const QRect before = probe.ClientGeometry(id);

    KeepOnTop(window);
    EXPECT_TRUE(QTest::qWaitFor([&] { return probe.IsAbove(id, other); }, 1000));
    EXPECT_EQ(probe.ActiveWindow(), other);
    EXPECT_EQ(probe.FocusedClient(), other);
    EXPECT_EQ(probe.ClientGeometry(id), before) << "keeps its place and size";

    // And again after the other window raised itself over it.
    helper.Raise();
    ASSERT_TRUE(QTest::qWaitFor([&] { return probe.IsAbove(other, id); }, 2000));
    KeepOnTop(window);
    EXPECT_TRUE(QTest::qWaitFor([&] { return probe.IsAbove(id, other); }, 1000));
    EXPECT_EQ(probe.FocusedClient(), other);
}

TEST_F(KeepOnTopDesktop, AMinimizedWindowStaysMinimized) {
    ShowOnTop();
    window.showMinimized();
    ASSERT_TRUE(QTest::qWaitFor([this] { return probe.IcccmState(id) == 3; }, 3000));
    KeepOnTop(window);
    KeepOnTop(window);
    QTest::qWait(300);
    EXPECT_EQ(probe.IcccmState(id), 3);
    EXPECT_TRUE(window.isMinimized());
}

TEST_F(KeepOnTopDesktop, TheTaskbarHintSticksOnAShownWindow) {
    ShowOnTop();
    HideFromTaskbar(window);
    EXPECT_TRUE(QTest::qWaitFor([this] { return probe.WmStates(id).contains("_NET_WM_STATE_SKIP_TASKBAR"); }, 2000));
    EXPECT_TRUE(probe.WmStates(id).contains("_NET_WM_STATE_ABOVE"));
}

} // namespace
} // namespace quenlo
