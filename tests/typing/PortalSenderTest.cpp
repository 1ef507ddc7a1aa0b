// The portal sender end to end under a headless GNOME (gnome-shell) and KDE Plasma (kwin_wayland), one
// CTest entry each (tools/with-portal-desktop.sh), into a Qt and a GTK form, both native Wayland
// clients; GNOME's consent dialog is answered through AT-SPI as a user answers it. The shared sender
// contract with the characters the us layout has; then what only this sender does: a row with
// characters the layout lacks is refused whole, naming them and their cells; rows that need Shift or
// AltGr arrive exactly (on GNOME, whose IBus can drop them, in step with the field), and where the field
// cannot be followed the run stops rather than type wrong; one consent serves every row; and afterwards
// the desktop's own keyboard types without a modifier left held.
#include "BrowserTarget.h"
#include "FormTargetClient.h"
#include "PortalDesktopProbe.h"
#include "SenderContract.h"
#include "TypingCorpus.h"
#include "platform/FieldReaderAtspi.h"
#include "typing/KeySenderFactory.h"
#include "typing/TypeFieldText.h"
#include "typing/portal/KeySenderPortal.h"
#include "typing/portal/KeyboardLayout.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <tuple>

namespace quenlo {
namespace {

using test::Browser;
using test::BrowserTarget;
using test::FormTargetClient;
using test::PortalDesktopProbe;
using test::SenderContract;

QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Evdev key codes of a and 1: typed on the desktop's own keyboard, they give "a1" unless Shift is held.
const std::vector<int> kProbeKeys{30, 2};
const QString kProbeText = QStringLiteral("a1");

// Types the probe keys on the desktop's own keyboard into the form's focused field; empty if they gave
// "a1". Each key once the one before has arrived: what is checked is the keyboard's state (a Shift left
// held would give "A!"), and with IBus running, GNOME 43 may hand two quick keys over in either order.
std::string ProbeKeyboard(PortalDesktopProbe& desktop, FormTargetClient& form) {
    test::FormState state;
    for (size_t i = 0; i < kProbeKeys.size(); ++i) {
        if (!desktop.Keys({kProbeKeys[i]}))
            return "the desktop's own keyboard did not type";
        const QString expected = kProbeText.left(qsizetype(i) + 1);
        if (!QTest::qWaitFor(
                [&] {
                    state = form.Dump();
                    return state.focus > 0 && state.fields.value(state.focus - 1) == expected;
                },
                3000))
            return "the desktop's keyboard typed \"" + state.fields.value(state.focus - 1).toStdString() + "\"";
    }
    return {};
}

bool FocusAndWait(PortalDesktopProbe& desktop, FormTargetClient& form) {
    return desktop.Focus(form.Pid()) && QTest::qWaitFor([&] { return form.Dump().focus == 1; }, 5000);
}

// The test GNOME (43) runs IBus, as every GNOME desk does: there rows with Shift or AltGr go in step
// with the field.
bool ModifiersCanBeLost() {
    return PortalDesktopProbe::Desktop() == QLatin1String("gnome");
}

// Opens the sender's session as a run does; on GNOME the consent dialog is answered meanwhile.
KeyResult OpenSession(KeySender& sender) {
    if (sender.SessionOpen())
        return KeyResult::Ok();
    QSignalSpy opened(&sender, &KeySender::SessionOpened);
    sender.OpenSession();
    if (opened.isEmpty() && !opened.wait(30000))
        return KeyResult::Failed(QStringLiteral("no answer from the portal"));
    return opened.first().value(0).toBool() ? KeyResult::Ok() : KeyResult::Failed(opened.first().value(1).toString());
}

std::unique_ptr<KeySender> OpenedSender() {
    auto sender = std::make_unique<KeySenderPortal>();
    const KeyResult opened = OpenSession(*sender);
    EXPECT_TRUE(opened.ok) << opened.message.toStdString();
    return sender;
}

class PortalContractDesktop : public test::ContractDesktop {
public:
    std::unique_ptr<KeySender> MakeSender() override { return OpenedSender(); }
    bool UseLayout(const std::string& layout) override { return layout == "us"; }
    void LockCaps(bool) override {}
    void RememberUserKeyboard(FormTargetClient&) override {}
    std::string UserKeyboardChanges(FormTargetClient& form) override { return ProbeKeyboard(desktop_, form); }
    bool FocusForm(FormTargetClient& form) override { return FocusAndWait(desktop_, form); }
    bool ActivateOwnWindow(QWidget& window, KeySender& sender) override {
        // Qt counts a window exposed at its first configure, before the desktop has mapped and listed it.
        const qint64 pid = QCoreApplication::applicationPid();
        if (!QTest::qWaitForWindowExposed(&window) ||
            !QTest::qWaitFor([&] { return desktop_.HasWindowOf(pid); }, 5000) || !desktop_.Focus(pid))
            return false;
        return QTest::qWaitFor([&] { return sender.FocusedWindow() == window.winId(); }, 5000);
    }
    std::string ActiveWindow() override {
        return QStringLiteral("\"%1\" of process %2 (this test is %3)")
            .arg(desktop_.ActiveTitle())
            .arg(desktop_.FocusedPid())
            .arg(QCoreApplication::applicationPid())
            .toStdString();
    }
    QStringList Corpus() override { return test::UsLayoutCorpus(); }

private:
    PortalDesktopProbe desktop_;
};

test::ContractCase PortalCase(const char* toolkit, const char* program) {
    const std::string desktop = PortalDesktopProbe::Desktop().toStdString();
    return {desktop + "_" + toolkit, "us", QString::fromUtf8(program),
            [] { return std::make_unique<PortalContractDesktop>(); }};
}

INSTANTIATE_TEST_SUITE_P(Portal, SenderContract,
                         ::testing::Values(PortalCase("qt", QUENLO_FORM_TARGET),
                                           PortalCase("gtk", QUENLO_FORM_TARGET_GTK)),
                         test::ContractCaseName);

// What only the portal sender does, into both forms.
class PortalSender : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        ASSERT_FALSE(PortalDesktopProbe::Desktop().isEmpty()) << "needs tools/with-portal-desktop.sh";
        ASSERT_EQ(QGuiApplication::platformName(), U("wayland"));
        ASSERT_TRUE(form.Start()) << form.Error().toStdString();
    }
    void ClearForm() {
        ASSERT_TRUE(form.Clear());
        ASSERT_TRUE(FocusAndWait(desktop, form));
    }
    void TypeRow(KeySender& sender, const QStringList& cells) {
        QSignalSpy ended(&sender, &KeySender::RunEnded);
        QSignalSpy failed(&sender, &KeySender::SendFailed);
        const KeyResult prepared = sender.Prepare(cells);
        ASSERT_TRUE(prepared.ok) << prepared.message.toStdString();
        for (QString cell : cells) {
            ASSERT_TRUE(TypeFieldText(cell, sender).ok);
            ASSERT_TRUE(sender.Send(QStringLiteral("{TAB}")).ok);
        }
        sender.EndRun();
        ASSERT_TRUE(ended.wait(60000));
        ASSERT_EQ(failed.count(), 0) << failed.first().first().toString().toStdString();
    }
    void ExpectForm(const QStringList& cells) {
        test::FormState state;
        std::ignore = QTest::qWaitFor(
            [&] {
                state = form.Dump();
                return state.focus == cells.size() + 1;
            },
            3000);
        ASSERT_EQ(state.fields.size(), 6);
        for (int i = 0; i < cells.size(); ++i)
            EXPECT_EQ(state.fields[i], cells[i]) << "field " << i + 1;
        EXPECT_EQ(state.focus, cells.size() + 1);
    }

    PortalDesktopProbe desktop;
    FormTargetClient form{QString::fromUtf8(GetParam())};
};

// The us layouts of both desktops have € on AltGr+5: the check lets through what AltGr reaches.
TEST_P(PortalSender, TypesWhatTheLayoutHasOnAltGr) {
    const auto sender = OpenedSender();
    ClearForm();
    TypeRow(*sender, {U("a€b")});
    ExpectForm({U("a€b")});
}

TEST_P(PortalSender, IsWhatTheFactoryPicksHere) {
    const auto sender = CreateKeySender(KeySenderKind::Auto);
    EXPECT_EQ(sender->BackendName(), U("portal"));
    EXPECT_TRUE(sender->Available().ok) << sender->Available().message.toStdString();
}

// The portal would drop them and report success: the row is refused whole before any key goes out.
TEST_P(PortalSender, RefusesARowWithCharactersTheLayoutLacksNamingThemAndTheirCells) {
    const auto sender = OpenedSender();
    ClearForm();
    const QStringList cells{U("Hello"), U("Grüße aus Köln"), U("plain"), U("5 € 😀")};
    const KeyResult prepared = sender->Prepare(cells);
    ASSERT_FALSE(prepared.ok);
    const std::string message = prepared.message.toStdString();
    for (const char* part : {"cell 2: \"ü\" (U+00FC), \"ß\" (U+00DF), \"ö\" (U+00F6)", "cell 4: \"😀\" (U+1F600))",
                             "English (US)", "keyboard layout", "X11 session"})
        EXPECT_NE(message.find(part), std::string::npos) << part << " not in: " << message;
    EXPECT_EQ(message.find("cell 1"), std::string::npos) << message;
    EXPECT_EQ(message.find("cell 3"), std::string::npos) << message;
    // The run types nothing after a refusal; the sender is then ready for the next row.
    sender->EndRun();
    TypeRow(*sender, {U("next row")});
    ExpectForm({U("next row")});
}

// GNOME asks at every start of a session: one session serves every row, so one dialog for all.
TEST_P(PortalSender, AsksForConsentOnceForEveryRow) {
    const int before = PortalDesktopProbe::Consents();
    const auto sender = OpenedSender();
    const int expected = before + (PortalDesktopProbe::Desktop() == QLatin1String("gnome") ? 1 : 0);
    for (const QStringList& cells : {QStringList{U("first"), U("row one")}, QStringList{U("second"), U("row two")}}) {
        ClearForm();
        ASSERT_TRUE(OpenSession(*sender).ok);
        TypeRow(*sender, cells);
        ExpectForm(cells);
    }
    EXPECT_EQ(PortalDesktopProbe::Consents(), expected);
}

// Capitals and shifted symbols: the desktop adds Shift itself, and must let go of it after the run.
TEST_P(PortalSender, LeavesNoModifierHeldAfterShiftedCharacters) {
    const auto sender = OpenedSender();
    ClearForm();
    TypeRow(*sender, {U("ALL CAPS !@#$%^&*()_+{}|:\"<>?~")});
    ExpectForm({U("ALL CAPS !@#$%^&*()_+{}|:\"<>?~")});
    EXPECT_EQ(ProbeKeyboard(desktop, form), "");
}

// Capitals, shifted symbols and AltGr, next to plain keys, Tab and Return, cell after cell: exact.
TEST_P(PortalSender, TypesRowsThatNeedShiftOrAltGrExactly) {
    const auto sender = OpenedSender();
    const QList<QStringList> rows{
        {U("Row One"), U("x_ !"), U("plain text, 42."), U("a-b")},
        {U("ALL CAPS"), U("MiXeD cAsE"), U("A"), U("aBcDeFgHiJ"), U("Z")},
        {U("~!@#$%^&*()_+{}|:\"<>?"), U("5 €, €5"), U("Line\nNext Line")},
    };
    for (const QStringList& cells : rows) {
        ClearForm();
        TypeRow(*sender, cells);
        ExpectForm(cells);
    }
}

// Under the German layout (the desktop started with XKB_DEFAULT_LAYOUT=de): its umlauts on their own keys, the symbols
// it has on AltGr, and capitals and Shift symbols, beside plain keys.
TEST_P(PortalSender, TypesTheGermanLayoutsRowsExactly) {
    if (qEnvironmentVariable("QUENLO_DESKTOP_LAYOUT") != QLatin1String("de"))
        GTEST_SKIP() << "only under the German layout";
    const auto sender = OpenedSender();
    const QList<QStringList> rows{
        {U("Grüße aus Köln"), U("ÄÖÜ äöü ß"), U("Straße 5, 50667 Köln")},
        {U("a@b.de"), U("{[]}\\~|"), U("5 €, µ²³"), U("«Zitat» <x> §1 °C")},
        {U("MiXeD cAsE!"), U("\"quoted\" 'single' #1 &2 /3 (4) =5 ?6"), U("QWERTZ yz")},
    };
    for (const QStringList& cells : rows) {
        ClearForm();
        TypeRow(*sender, cells);
        ExpectForm(cells);
    }
}

// In step each key waits for the field to show the one before. A field that cannot be read (a password
// field) gets no key at all; one that drops keys (it keeps five characters) stops the run with a message
// after what it kept, instead of typing on blind.
TEST_P(PortalSender, InStepStopsWhereTheFieldCannotBeFollowed) {
    if (!ModifiersCanBeLost())
        GTEST_SKIP() << "only where the desktop can drop modifiers";
    const auto sender = OpenedSender();
    const struct {
        const char* kind;
        const char* cell;
        const char* kept;
        const char* message;
    } cases[] = {
        {"password", "Secret1", "", "password field"},
        {"max5", "ABCDEFGH", "ABCDE", "did not show a typed key"},
    };
    for (const auto& c : cases) {
        FormTargetClient target{QString::fromUtf8(GetParam())};
        ASSERT_TRUE(target.Start({QStringLiteral("--kinds"), QString::fromLatin1(c.kind)}))
            << target.Error().toStdString();
        ASSERT_TRUE(FocusAndWait(desktop, target)) << c.kind;
        QSignalSpy ended(sender.get(), &KeySender::RunEnded);
        QSignalSpy failed(sender.get(), &KeySender::SendFailed);
        QString cell = U(c.cell);
        ASSERT_TRUE(sender->Prepare({cell}).ok);
        ASSERT_TRUE(TypeFieldText(cell, *sender).ok);
        sender->EndRun();
        ASSERT_TRUE(ended.wait(30000)) << c.kind;
        ASSERT_EQ(failed.count(), 1) << c.kind;
        const std::string message = failed.first().first().toString().toStdString();
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        EXPECT_NE(message.find("IBus"), std::string::npos) << message;
        EXPECT_EQ(target.Dump().fields.value(0), U(c.kept)) << c.kind;
    }
    // The sender types the next row as ever.
    ClearForm();
    TypeRow(*sender, {U("Next Row")});
    ExpectForm({U("Next Row")});
}

INSTANTIATE_TEST_SUITE_P(Forms, PortalSender, ::testing::Values(QUENLO_FORM_TARGET, QUENLO_FORM_TARGET_GTK),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.index == 0 ? "qt" : "gtk");
                         });

// With no accessibility bus no field can be followed, so where the desktop can drop modifiers (GNOME
// before 49.1) a row that needs one is refused before any key goes out, naming its characters and
// cells; a row without them is typed as ever. Run through tools/without-accessibility-bus.sh.
TEST(PortalWithoutAccessibility, RefusesRowsThatNeedAModifierNamingThemAndTheirCells) {
    if (!ModifiersCanBeLost() || !FieldReaderAtspi::Unavailable())
        GTEST_SKIP() << "needs GNOME without an accessibility bus";
    KeySenderPortal sender;
    const KeyResult refused = sender.Prepare({U("plain"), U("Mixed case"), U("a_b!")});
    ASSERT_FALSE(refused.ok);
    const std::string message = refused.message.toStdString();
    for (const char* part : {"cell 2: \"M\" (U+004D)", "cell 3: \"_\" (U+005F), \"!\" (U+0021)", "no accessibility bus",
                             "Nothing was typed", "GNOME on Xorg"})
        EXPECT_NE(message.find(part), std::string::npos) << part << " not in: " << message;
    EXPECT_EQ(message.find("cell 1"), std::string::npos) << message;
    sender.EndRun();
    EXPECT_TRUE(sender.Prepare({U("plain"), U("lower case, 42.")}).ok);
    sender.EndRun();
}

// Web forms, the commonest target: rows with Shift and AltGr into Firefox, and into Chromium with its
// accessibility on (which ignores keys off a PC keyboard's main block: the keymap has '$' unshifted on
// one). Without it Chromium's fields cannot be read, so where rows go in step such a row is
// refused there before any key goes out.
TEST(PortalBrowser, TypesRowsThatNeedShiftOrAltGrIntoWebForms) {
    const struct {
        Browser browser;
        QStringList args;
        bool readable;
    } cases[] = {
        {Browser::Firefox, {}, true},
        {Browser::Chromium, {QStringLiteral("--force-renderer-accessibility")}, true},
        {Browser::Chromium, {}, false},
    };
    const QStringList cells{U("Row One"), U("MiXeD cAsE 42!"), U("~!@#$%^&*()_+{}|:\"<>?"), U("$5")};
    const auto sender = OpenedSender();
    PortalDesktopProbe desktop;
    for (const auto& c : cases) {
        const std::string name = BrowserTarget::Name(c.browser).toStdString() + " " + c.args.join(' ').toStdString();
        BrowserTarget page(c.browser, {}, c.args);
        ASSERT_TRUE(page.Start()) << name << ": " << page.Error().toStdString();
        ASSERT_TRUE(desktop.Focus(page.Pid())) << name << ": windows " << desktop.WindowTitles().toStdString();
        ASSERT_TRUE(page.Clear()) << name << ": focused " << desktop.FocusedPid() << ", the browser " << page.Pid();
        QSignalSpy ended(sender.get(), &KeySender::RunEnded);
        QSignalSpy failed(sender.get(), &KeySender::SendFailed);
        ASSERT_TRUE(sender->Prepare(cells).ok) << name;
        for (QString cell : cells) {
            ASSERT_TRUE(TypeFieldText(cell, *sender).ok);
            ASSERT_TRUE(sender->Send(QStringLiteral("{TAB}")).ok);
        }
        sender->EndRun();
        ASSERT_TRUE(ended.wait(60000)) << name;
        if (c.readable || !ModifiersCanBeLost()) {
            EXPECT_EQ(failed.count(), 0) << name << ": " << failed.value(0).value(0).toString().toStdString();
            EXPECT_TRUE(QTest::qWaitFor([&] { return page.Dump().fields.mid(0, cells.size()) == cells; }, 5000))
                << name << ": " << page.Dump().fields.join(U(" | ")).toStdString();
            continue;
        }
        ASSERT_EQ(failed.count(), 1) << name;
        const std::string message = failed.first().first().toString().toStdString();
        EXPECT_NE(message.find("Nothing was typed"), std::string::npos) << message;
        EXPECT_NE(message.find("cannot be read"), std::string::npos) << message;
        QTest::qWait(300);
        EXPECT_EQ(page.Dump().fields.join(QString()), QString()) << name;
    }
}

// How the desktop's us keymap types a character by key code: its main-block key at the lowest level,
// with the modifier keys that reach it, even where the keymap also has it on another key ('$' is
// unshifted on KEY_DOLLAR, which Chromium drops).
TEST(PortalKeyboardLayout, StrokesUseTheMainBlockAndTheModifiersOfTheLevel) {
    KeyboardLayout layout;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            layout.Update();
            return layout.Known();
        },
        5000));
    constexpr int shift = 42;
    const struct {
        char32_t cp;
        std::optional<KeyStroke> stroke;
    } cases[] = {
        {U'a', KeyStroke{30, {}}},      {U'A', KeyStroke{30, {shift}}}, {U'$', KeyStroke{5, {shift}}},
        {U'_', KeyStroke{12, {shift}}}, {U'~', KeyStroke{41, {shift}}}, {U'1', KeyStroke{2, {}}},
        {U'\u00fc', std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<KeyStroke> stroke = layout.Stroke(c.cp);
        EXPECT_EQ(stroke.has_value(), c.stroke.has_value()) << std::hex << unsigned(c.cp);
        if (stroke && c.stroke) {
            EXPECT_EQ(stroke->key, c.stroke->key) << std::hex << unsigned(c.cp);
            EXPECT_EQ(stroke->modifiers, c.stroke->modifiers) << std::hex << unsigned(c.cp);
        }
    }
}

} // namespace
} // namespace quenlo
