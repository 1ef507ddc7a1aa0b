// Each typed field read back where it landed, on a real desktop with its own session and accessibility
// bus: the window and its run in this process with the desktop's real key sender and field reader, the
// form a Qt, GTK or browser program of its own (--target=qt|gtk|firefox|chromium; chromium-plain, and on
// sway firefox-plain, are started without accessibility, on a desktop whose accessibility bus already
// runs, as it does from login on). The form's fields are read back by the test through the form itself.
// --desktop=x11 (the default) or sway: there the program is a native Wayland client, the form is focused
// through the compositor (which grants no window's own request for the focus), and the seat has the
// user's keyboard: headless sway has none, and without one a GTK window never becomes active.
#include "BrowserTarget.h"
#include "FormTargetClient.h"
#include "SwayProbe.h"
#include "WaylandUserKeyboard.h"
#include "app/main_window.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QPushButton>
#include <QTest>
#include <QWindow>
#include <cstring>
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <memory>
#include <optional>

namespace quenlo {
namespace {

using test::Browser;
using test::BrowserTarget;
using test::FormState;
using test::FormTargetClient;

QString Argument(const char* prefix) {
    for (const QString& argument : QCoreApplication::arguments()) {
        if (argument.startsWith(QLatin1String(prefix))) {
            return argument.mid(static_cast<int>(std::strlen(prefix)));
        }
    }
    return {};
}

// The row typed: the first of the workbook.
const QStringList Anna{"Anna", "Elm Street 1", "Leeds", "0113 496 0000", "anna@example.org"};

bool OnSway() {
    return Argument("--desktop=") == QLatin1String("sway");
}

bool Plain(const QString& kind) {
    return kind.endsWith(QLatin1String("-plain"));
}

// Starts the accessibility bus, as a desktop session has it running before any program starts.
bool StartAccessibilityBus() {
    const QDBusMessage reply = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress"), QDBus::Block,
        10000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

// One form of the chosen kind of program, its fields of the kinds given.
class Target {
public:
    Target(const QString& kind, const QStringList& fieldKinds) : kind(kind) {
        if (Plain(kind) && !StartAccessibilityBus()) {
            error = QStringLiteral("the accessibility bus does not start");
            return;
        }
        if (kind.startsWith(QLatin1String("firefox")) || kind.startsWith(QLatin1String("chromium"))) {
            const bool chromium = kind.startsWith(QLatin1String("chromium"));
            // Chromium builds its accessibility tree only when told to at its start.
            browser = std::make_unique<BrowserTarget>(
                chromium ? Browser::Chromium : Browser::Firefox, fieldKinds,
                chromium && !Plain(kind) ? QStringList{"--force-renderer-accessibility"} : QStringList{});
            // On Wayland both join the accessibility bus only where the desktop's accessibility is on as
            // they start; this says so for the browser alone.
            if (OnSway() && !Plain(kind)) {
                browser->AddEnvironment("GNOME_ACCESSIBILITY", "1");
            }
            started = browser->Start();
            error = browser->Error();
            return;
        }
        const bool gtk = kind == QLatin1String("gtk");
        // Set for the form only: this program's threads read its environment meanwhile (the time zone,
        // say), and a change under them is a race that once crashed a read under AddressSanitizer.
        form = std::make_unique<FormTargetClient>(gtk ? QStringLiteral(QUENLO_FORM_TARGET_GTK) : QString());
        // A Qt program shows its fields to assistive programs when started with accessibility on.
        if (kind == QLatin1String("qt")) {
            form->AddEnvironment("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        }
        // As on the Wayland desktop of the tests: no GL for a form on Xvfb (Mesa's software driver, which
        // GDK loads on X11 even to draw with cairo, leaks from code it unloads before the leak check).
        if (gtk) {
            form->AddEnvironment("GSK_RENDERER", "cairo");
            form->AddEnvironment("GDK_DEBUG", "gl-disable");
        }
        started = form->Start({"--fields", "6", "--kinds", fieldKinds.join(',')});
        error = form->Error();
    }
    // Empties the form and gives its first field the keyboard focus.
    // A browser's page takes the focus only in a focused window: the compositor focuses it first.
    bool Focus() {
        if (OnSway() && !test::SwayProbe().Focus(Pid())) {
            return false;
        }
        return browser ? browser->Clear() : form->Clear();
    }
    FormState Dump() { return browser ? browser->Dump() : form->Dump(); }
    qint64 Pid() const { return browser ? browser->Pid() : form->Pid(); }
    // The form once its first fields hold expected: a field that was not read (a password field) may
    // still be taking keys when the run ends. The form as it is when they do not in time.
    FormState Settled(const QStringList& expected) {
        FormState state;
        const bool settled = QTest::qWaitFor(
            [&] {
                state = Dump();
                return state.fields.mid(0, expected.size()) == expected;
            },
            5000);
        return settled ? state : Dump();
    }

    QString kind;
    bool started = false;
    QString error;

private:
    std::unique_ptr<BrowserTarget> browser;
    std::unique_ptr<FormTargetClient> form;
};

struct Message {
    QString text;
};

// The messages shown, for a failure's output.
std::string Shown(const std::vector<Message>& messages) {
    QStringList texts;
    for (const Message& message : messages) {
        texts << message.text;
    }
    return texts.join(QLatin1String(" | ")).toStdString();
}

class FieldCheckDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        if (OnSway()) {
            ASSERT_EQ(QGuiApplication::platformName(), "wayland") << "needs a Wayland display";
            keyboard.emplace("us");
            ASSERT_TRUE(keyboard->Ok()) << keyboard->Error();
        } else {
            ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "needs an X display";
        }
        window.SetFileDialogRunner(
            [](const FileDialogRequest&) { return Argument("--data=") + QStringLiteral("/id_first.xlsx"); });
        window.SetMessageRunner([this](QWidget*, const QString&, const QString& text) { messages.push_back({text}); });
        window.cmbDelay->SetText("10");
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // On X11 the window asks to be activated when first shown, and a loaded window manager grants that
        // late: after the form had taken the focus for the run (2 of 12 runs at a load of 17).
        if (!OnSway()) {
            ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        }
        QTest::mouseClick(window.cmdBrowseExcel, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([this] { return !window.Filling() && window.lstEntryNo->count() > 0; }, 10000));
    }

    // Types the first row into a fresh form of the test's kind of program; returns the form's fields,
    // once they hold expected (or as they are after 5 s).
    FormState Run(const QStringList& fieldKinds, const QStringList& expected) {
        target.reset();
        // While sway's seat has no keyboard (the last one gone, none new yet), a Chromium started then
        // crashed within 2 s (each time): the user's next key, a Shift, comes first, as it would at a desk.
        if (keyboard) {
            keyboard->Type({KEY_LEFTSHIFT});
        }
        target = std::make_unique<Target>(Argument("--target="), fieldKinds);
        EXPECT_TRUE(target->started) << target->error.toStdString();
        if (!target->started) {
            return {};
        }
        ListBox* list = window.lstEntryNo;
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
        EXPECT_TRUE(window.cmdUpload->isEnabled());
        EXPECT_TRUE(target->Focus()) << "the form takes the focus";
        messages.clear();
        focusNote = "before the run: " + FocusNote();
        QTest::mouseClick(window.cmdUpload, Qt::LeftButton); // returns once the run has ended
        focusNote += "; after it: " + FocusNote();
        return target->Settled(expected);
    }

    // Who has the focus, as the compositor and as this program see it: for a failure's output.
    std::string FocusNote() const {
        const QWindow* active = QGuiApplication::focusWindow();
        QString note = QStringLiteral("Qt's focus window: %1").arg(active ? active->title() : "none");
        if (OnSway()) {
            note += QStringLiteral(", sway focuses process %1 (this one %2, the form %3)")
                        .arg(test::SwayProbe().FocusedPid())
                        .arg(QCoreApplication::applicationPid())
                        .arg(target->Pid());
        }
        return note.toStdString();
    }

    QString Status() const { return window.lblStatus->isVisible() ? window.lblStatus->text() : QString(); }

    std::optional<test::WaylandUserKeyboard> keyboard;
    frmQuenlo window;
    std::vector<Message> messages;
    std::unique_ptr<Target> target;
    std::string focusNote;
};

TEST_F(FieldCheckDesktop, AnExactRowEndsWithEveryFieldChecked) {
    const FormState form = Run({}, Anna);
    EXPECT_EQ(form.fields.mid(0, 5), Anna);
    if (Plain(Argument("--target="))) {
        EXPECT_EQ(Status().toStdString(), "0 of 5 fields checked; 5 could not be read") << "no check is claimed";
    } else {
        EXPECT_EQ(Status().toStdString(), "5 of 5 fields checked");
    }
    EXPECT_TRUE(messages.empty()) << Shown(messages) << "\n" << focusNote;
}

TEST_F(FieldCheckDesktop, APasswordFieldIsTypedAndNotRead) {
    if (Plain(Argument("--target="))) {
        GTEST_SKIP() << "its fields cannot be read";
    }
    const FormState form = Run({"text", "text", "text", "text", "password"}, Anna);
    EXPECT_EQ(form.fields.mid(0, 5), Anna);
    EXPECT_EQ(Status().toStdString(), "4 of 5 fields checked; 1 password field not read");
    EXPECT_TRUE(messages.empty()) << Shown(messages) << "\n" << focusNote;
}

// Each field that keeps something else than was typed stops the run in that field, before its Tab.
TEST_F(FieldCheckDesktop, AFieldThatDiffersIsFlaggedBeforeTheNextIsTyped) {
    if (Plain(Argument("--target="))) {
        GTEST_SKIP() << "its fields cannot be read";
    }
    struct Case {
        QStringList kinds;
        int field; // from 1
        QString holds;
    };
    const Case cases[] = {
        {{"text", "text", "upper"}, 3, "LEEDS"},
        {{"text", "max5"}, 2, "Elm S"},
        {{"noletters", "text"}, 1, ""},
        {{"text", "noletters"}, 2, "  1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kinds.join(',').toStdString());
        const FormState form = Run(c.kinds, Anna.mid(0, c.field - 1) << c.holds);
        ASSERT_EQ(form.fields.size(), 6);
        EXPECT_EQ(form.fields.mid(0, c.field - 1), Anna.mid(0, c.field - 1));
        EXPECT_EQ(form.fields[c.field - 1], c.holds);
        EXPECT_EQ(form.fields[c.field], "") << "nothing typed into the next field";
        EXPECT_EQ(form.focus, c.field) << "no Tab after the field";
        ASSERT_EQ(messages.size(), 1u) << Shown(messages) << "\n" << focusNote;
        const QString& message = messages[0].text;
        EXPECT_TRUE(message.contains(QStringLiteral("field %1 of the row").arg(c.field))) << message.toStdString();
        EXPECT_TRUE(
            message.contains(QStringLiteral("holds \"%1\", but \"%2\" was typed").arg(c.holds, Anna[c.field - 1])))
            << message.toStdString() << "\n"
            << focusNote;
        EXPECT_TRUE(Status().endsWith("differs")) << Status().toStdString();
    }
}

} // namespace
} // namespace quenlo
