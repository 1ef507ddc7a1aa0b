// Keep-on-top under headless KDE Plasma and GNOME (tools/with-portal-desktop.sh): on KDE a KWin script
// keeps the window above others, set once, while the form has the focus; on GNOME, where no client can,
// the window is given the advice to show.
#include "FormTargetClient.h"
#include "PortalDesktopProbe.h"
#include "platform/KeepOnTop.h"

#include <QCoreApplication>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace quenlo {
namespace {

using test::PortalDesktopProbe;

const QString Title = QStringLiteral("Keep-on-top \"test\" window");

TEST(KeepOnTopPortalDesktop, KdeKeepsTheWindowAbove) {
    if (PortalDesktopProbe::Desktop() != QLatin1String("kde"))
        GTEST_SKIP() << "KDE only; this run is on " << PortalDesktopProbe::Desktop().toStdString();
    EXPECT_EQ(KeepOnTopAdvice(), QString());
    PortalDesktopProbe desktop;
    test::FormTargetClient form;
    ASSERT_TRUE(form.Start()) << form.Error().toStdString();
    QWidget window;
    window.setWindowTitle(Title);
    window.resize(233, 300);
    KeepOnTop(window); // before the first show, as at start-up
    window.show();
    // KWin activates a new window once it is mapped; only then does the user click into the form.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_TRUE(desktop.Focus(form.Pid()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.Dump().focus == 1; }, 5000));
    // Timer1's calls, once a second in the program.
    for (int i = 0; i < 3; ++i)
        KeepOnTop(window);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return desktop.KeptAbove(QCoreApplication::applicationPid(), Title) == true; }, 5000));
}

TEST(KeepOnTopPortalDesktop, GnomeSaysHowToPinTheWindow) {
    if (PortalDesktopProbe::Desktop() != QLatin1String("gnome"))
        GTEST_SKIP() << "GNOME only; this run is on " << PortalDesktopProbe::Desktop().toStdString();
    EXPECT_TRUE(KeepOnTopAdvice().contains(QStringLiteral("Always on Top"))) << KeepOnTopAdvice().toStdString();
}

} // namespace
} // namespace quenlo
