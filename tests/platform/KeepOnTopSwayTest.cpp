// Keep-on-top on headless sway: the window is made floating and sticky once it is on screen, without
// taking the focus from the form the user works in; what the user changes afterwards stays; and where
// the compositor is not sway (run without SWAYSOCK) the window is given advice to show instead.
#include "FormTargetClient.h"
#include "SwayProbe.h"
#include "WaylandUserKeyboard.h"
#include "platform/KeepOnTop.h"

#include <QCoreApplication>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace quenlo {
namespace {

using test::SwayProbe;

const QString Title = QStringLiteral("Keep-on-top test window");

bool Floating(const QJsonObject& window) {
    return window.value(QLatin1String("type")).toString() == QLatin1String("floating_con");
}

TEST(KeepOnTopSway, PinsTheWindowOnceWithoutTakingTheFocusAndLeavesTheUsersChoice) {
    if (qEnvironmentVariableIsEmpty("SWAYSOCK"))
        GTEST_SKIP() << "needs sway";
    test::WaylandUserKeyboard keyboard("us");
    SwayProbe sway;
    test::FormTargetClient form;
    ASSERT_TRUE(form.Start()) << form.Error().toStdString();
    QWidget window;
    window.setWindowTitle(Title);
    window.resize(233, 300);
    KeepOnTop(window); // before the first show, as at start-up
    window.show();
    ASSERT_TRUE(sway.Focus(QCoreApplication::applicationPid())); // on screen
    ASSERT_TRUE(sway.Focus(form.Pid()));

    // Timer1's calls, once a second in the program.
    std::optional<QJsonObject> view;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            KeepOnTop(window);
            view = sway.WindowTitled(Title);
            return view && Floating(*view) && view->value(QLatin1String("sticky")).toBool();
        },
        5000));
    EXPECT_EQ(sway.FocusedPid(), form.Pid()) << "the form lost the focus";
    EXPECT_EQ(KeepOnTopAdvice(), QString());

    ASSERT_TRUE(sway.Command(QStringLiteral("[con_id=%1] floating disable").arg(view->value("id").toInteger())));
    for (int i = 0; i < 3; ++i) {
        KeepOnTop(window);
        QTest::qWait(50);
    }
    view = sway.WindowTitled(Title);
    ASSERT_TRUE(view);
    EXPECT_FALSE(Floating(*view)) << "the user's choice was undone";
}

TEST(KeepOnTopOtherWayland, AdvisesHowToPinTheWindow) {
    if (!qEnvironmentVariableIsEmpty("SWAYSOCK"))
        GTEST_SKIP() << "runs where the compositor is not sway";
    QWidget window;
    window.setWindowTitle(Title);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    KeepOnTop(window); // harmless: nothing to call
    EXPECT_TRUE(KeepOnTopAdvice().contains(QStringLiteral("Pin")));
}

} // namespace
} // namespace quenlo
