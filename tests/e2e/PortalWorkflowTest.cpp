// The workflow end to end under headless GNOME and KDE Plasma, on the keyboard alone, as a new user goes
// through it: the program, a native Wayland client typing through the RemoteDesktop portal, comes up
// focused on "Browse File"; Space opens the dialog, Escape closes it and the keyboard is back with
// "Browse File"; Space opens it again and the workbook is chosen: in GTK's dialog (on GNOME, through
// Qt's GTK theme) its path typed after Ctrl+L, in Qt's (KDE) folder by folder in its list of files with
// the arrow keys and Return (typed into the name field, a key can be lost under KWin while the field's
// completion popup takes the keyboard); the tab order leads to
// the entry list and "Start Auto Typing"; the form is focused during the countdown (on GNOME once the
// consent dialog has been answered); its five fields receive the row, and ">>" then types the next row.
// On GNOME one consent dialog serves both rows; on KDE the window is kept above the form while typing.
// Keys come from a keyboard of the desktop's own (tests/support/portal_desktop.py).
#include "FormTargetClient.h"
#include "PortalDesktopProbe.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>
#include <cstring>
#include <gtest/gtest.h>

namespace quenlo {
namespace {

using test::FormState;
using test::FormTargetClient;
using test::PortalDesktopProbe;

const QString Title = QStringLiteral("Brisvane Quenlo (Form Filling)");
const QString DialogTitle = QStringLiteral("Open Workbook");

QString Argument(const char* prefix) {
    for (const QString& argument : QCoreApplication::arguments()) {
        if (argument.startsWith(QLatin1String(prefix)))
            return argument.mid(qsizetype(std::strlen(prefix)));
    }
    return {};
}

// Evdev codes of the keys the user presses.
enum : int { KeyEscape = 1, KeyTab = 15, KeyEnter = 28, KeySpace = 57 };

bool Gnome() {
    return PortalDesktopProbe::Desktop() == QLatin1String("gnome");
}

class PortalWorkflow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(PortalDesktopProbe::Desktop().isEmpty()) << "needs tools/with-portal-desktop.sh";
        ASSERT_TRUE(form.Start({"--fields", "6"})) << form.Error().toStdString();
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        // The workbook is chosen watching the dialog, which the tool shows through AT-SPI.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        program.setProcessEnvironment(env);
        program.start(Argument("--quenlo="), {});
        ASSERT_TRUE(program.waitForStarted(5000));
        ASSERT_TRUE(QTest::qWaitFor([this] { return desktop.FocusedPid() == program.processId(); }, 10000))
            << "the window did not come up focused";
    }
    void TearDown() override {
        program.terminate();
        if (!program.waitForFinished(5000)) {
            program.kill();
            program.waitForFinished(3000);
        }
    }

    bool Key(int key, int times = 1) {
        for (int i = 0; i < times; ++i) {
            if (!desktop.Keys({key}))
                return false;
            QTest::qWait(150);
        }
        return true;
    }

    // "Start Auto Typing" has been pressed: once the desktop allows typing (GNOME asks first), the form
    // is focused during the countdown and gets the row; on KDE the tool's window stays above it meanwhile.
    FormState TypedIntoForm(int consentsBefore, bool firstRun) {
        EXPECT_TRUE(form.Clear());
        if (Gnome() && firstRun) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return PortalDesktopProbe::Consents() > consentsBefore; }, 15000))
                << "no consent dialog";
        }
        QTest::qWait(500);
        EXPECT_TRUE(desktop.Focus(form.Pid())) << "the form could not be focused during the countdown";
        FormState state;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                state = form.Dump();
                if (!Gnome() && state.focus > 1 && !keptAboveWhileTyping)
                    keptAboveWhileTyping = desktop.KeptAbove(program.processId(), Title).value_or(false);
                return state.focus == 6;
            },
            15000))
            << "five Tabs did not arrive";
        // The run ends after the last field's check and pause; keys that reach the window before that are
        // dropped there, so a user waits until the status line says how it went. GNOME turns the
        // accessibility of every program on, so the Qt form's fields are read there; KDE does not.
        const QString summary = Gnome() ? QStringLiteral("5 of 5 fields checked")
                                        : QStringLiteral("0 of 5 fields checked; 5 could not be read");
        EXPECT_TRUE(desktop.AwaitShown(QStringLiteral("label"), summary)) << desktop.Error().toStdString();
        return state;
    }

    void ExpectTyped(const FormState& state, const QStringList& cells) {
        ASSERT_EQ(state.fields.size(), 6);
        EXPECT_EQ(state.fields.mid(0, 5), cells);
        EXPECT_EQ(state.fields[5], "");
    }

    PortalDesktopProbe desktop;
    FormTargetClient form;
    QProcess program;
    bool keptAboveWhileTyping = false;
};

TEST_F(PortalWorkflow, ANewUserTypesTwoRowsOnTheKeyboardAlone) {
    const int consents = PortalDesktopProbe::Consents();
    // Cancelled, the dialog leaves the keyboard with "Browse File" again, so Space opens it once more.
    for (const bool cancel : {true, false}) {
        ASSERT_TRUE(Key(KeySpace)) << "Space on the focused \"Browse File\"";
        ASSERT_TRUE(QTest::qWaitFor([this] { return desktop.HasWindow(DialogTitle); }, 10000))
            << "Space did not open the dialog: \"Browse File\" was not focused";
        ASSERT_TRUE(QTest::qWaitFor([this] { return desktop.ActiveTitle() == DialogTitle; }, 5000))
            << "the dialog did not become active; windows: " << desktop.WindowTitles().toStdString()
            << "; active: " << desktop.ActiveTitle().toStdString();
        if (!cancel)
            break;
        ASSERT_TRUE(Key(KeyEscape));
        ASSERT_TRUE(QTest::qWaitFor([this] { return !desktop.HasWindow(DialogTitle); }, 5000));
        ASSERT_TRUE(QTest::qWaitFor([this] { return desktop.ActiveTitle() == Title; }, 5000))
            << "the window did not get the focus back; active: " << desktop.ActiveTitle().toStdString();
    }
    ASSERT_TRUE(desktop.ChooseInFileDialog(Argument("--data=") + QStringLiteral("/id_first.xlsx")))
        << desktop.Error().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !desktop.HasWindow(DialogTitle); }, 5000))
        << "windows: " << desktop.WindowTitles().toStdString() << "; active: " << desktop.ActiveTitle().toStdString();
    // The column names and the entries are read; a user waits until the list shows them.
    ASSERT_TRUE(desktop.AwaitShown(QStringLiteral("list item"), QStringLiteral("101")))
        << desktop.Error().toStdString();

    // Tab order: "Browse File", the entry list, ">>", the key column, the delay, "Start Auto Typing".
    ASSERT_TRUE(Key(KeyTab));
    ASSERT_TRUE(Key(KeySpace)) << "the first entry";
    ASSERT_TRUE(Key(KeyTab, 4));
    ASSERT_TRUE(Key(KeySpace));
    ExpectTyped(TypedIntoForm(consents, true), {"Anna", "Elm Street 1", "Leeds", "0113 496 0000", "anna@example.org"});

    // Back in the window: ">>" picks the next row, then "Start Auto Typing" again.
    ASSERT_TRUE(desktop.Focus(program.processId()));
    ASSERT_TRUE(QTest::qWaitFor([this] { return desktop.FocusedPid() == program.processId(); }, 5000));
    QTest::qWait(300);
    ASSERT_TRUE(Key(KeyTab, 2)) << "from \"Browse File\" to \">>\"";
    ASSERT_TRUE(Key(KeySpace));
    // ">>" is disabled once pressed, so the focus moves on to the key column: two Tabs to the start.
    ASSERT_TRUE(Key(KeyTab, 2));
    ASSERT_TRUE(Key(KeySpace));
    ExpectTyped(TypedIntoForm(consents, false), {"Bruno", "Oak Road 2", "York", "01904 123456", "bruno@example.org"});
    EXPECT_EQ(program.state(), QProcess::Running);
    if (Gnome())
        EXPECT_EQ(PortalDesktopProbe::Consents(), consents + 1) << "one consent dialog for both rows";
    else
        EXPECT_TRUE(keptAboveWhileTyping) << "the window was not kept above the form while typing";
}

} // namespace
} // namespace quenlo
