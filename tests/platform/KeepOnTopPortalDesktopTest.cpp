// Keep-on-top under headless KDE Plasma and GNOME (tools/with-portal-desktop.sh): on KDE a KWin script
// keeps the window above others, set once, while the form has the focus; on GNOME, where no client can,
// the window is given the advice to show.
#include "FormTargetClient.h"
#include "PortalDesktopProbe.h"
#include "platform/KWinScript.h"
#include "platform/KeepOnTop.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace quenlo {
namespace {

using test::PortalDesktopProbe;

const QString Title = QStringLiteral("Keep-on-top \"test\" window");

void ExpectKeptAbove() {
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

// A script file that does nothing, for KWin to load.
QString IdleScript(QTemporaryDir& dir, const QString& name) {
    QFile file(dir.filePath(name + QStringLiteral(".js")));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("// idle\n");
    return file.fileName();
}

TEST(KeepOnTopPortalDesktop, KdeKeepsTheWindowAbove) {
    if (PortalDesktopProbe::Desktop() != QLatin1String("kde"))
        GTEST_SKIP() << "KDE only; this run is on " << PortalDesktopProbe::Desktop().toStdString();
    ExpectKeptAbove();
}

// Another program's script, loaded before a second one that stays, has been unloaded: KWin gives the
// next script the number of the one that stays.
TEST(KeepOnTopPortalDesktop, KdeKeepsTheWindowAboveAfterAnotherProgramsScriptWentAway) {
    if (PortalDesktopProbe::Desktop() != QLatin1String("kde"))
        GTEST_SKIP() << "KDE only; this run is on " << PortalDesktopProbe::Desktop().toStdString();
    QTemporaryDir dir;
    ASSERT_FALSE(RunKWinScript(IdleScript(dir, "gone"), QStringLiteral("quenlo-test-gone")).isEmpty());
    ASSERT_FALSE(RunKWinScript(IdleScript(dir, "stays"), QStringLiteral("quenlo-test-stays")).isEmpty());
    ASSERT_TRUE(UnloadKWinScript(QStringLiteral("quenlo-test-gone")));
    QTest::qWait(500); // KWin deletes it from its event loop
    ExpectKeptAbove();
}

TEST(KeepOnTopPortalDesktop, GnomeSaysHowToPinTheWindow) {
    if (PortalDesktopProbe::Desktop() != QLatin1String("gnome"))
        GTEST_SKIP() << "GNOME only; this run is on " << PortalDesktopProbe::Desktop().toStdString();
    EXPECT_TRUE(KeepOnTopAdvice().contains(QStringLiteral("Always on Top"))) << KeepOnTopAdvice().toStdString();
}

} // namespace
} // namespace quenlo
