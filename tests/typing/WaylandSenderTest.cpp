// The Wayland sender end to end on headless sway: the shared sender contract into a Qt and a GTK form,
// both native Wayland clients, under the user layout that XKB_DEFAULT_LAYOUT names (one CTest entry per
// layout); a stand-in for the user's keyboard checks that it still types its own layout, with its own
// Caps Lock, after each run. Then what only this sender does: keymap swaps between and within cells, a cell
// with many more characters than a keymap holds, stopping when the tool's own window becomes active, and the message
// for a compositor without a virtual keyboard.
#include "FormTargetClient.h"
#include "SenderContract.h"
#include "SwayProbe.h"
#include "WaylandUserKeyboard.h"
#include "typing/KeySenderFactory.h"
#include "typing/TypeFieldText.h"
#include "typing/wayland/KeySenderWayland.h"

#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <qpa/qplatformnativeinterface.h>
#include <qpa/qplatformwindow.h>
#include <thread>
#include <wayland-client.h>
#include <wayland-server.h>

namespace quenlo {
namespace {

using test::FormTargetClient;
using test::SenderContract;
using test::SwayProbe;
using test::WaylandUserKeyboard;

QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

std::string UserLayout() {
    const QByteArray layout = qgetenv("XKB_DEFAULT_LAYOUT");
    return layout.isEmpty() ? "us" : layout.toStdString();
}

bool FocusAndWait(SwayProbe& sway, FormTargetClient& form) {
    return sway.Focus(form.Pid()) && QTest::qWaitFor([&] { return form.Dump().focus == 1; }, 5000);
}

class WaylandContractDesktop : public test::ContractDesktop {
public:
    std::unique_ptr<KeySender> MakeSender() override { return std::make_unique<KeySenderWayland>(); }
    bool UseLayout(const std::string& layout) override {
        user_ = std::make_unique<WaylandUserKeyboard>(layout);
        return user_->Ok();
    }
    void LockCaps(bool on) override { user_->LockCaps(on); }
    void RememberUserKeyboard(FormTargetClient&) override {}
    // The user's keyboard types the probe keys into the field with the focus: its layout and its Caps
    // Lock must show.
    std::string UserKeyboardChanges(FormTargetClient& form) override {
        const auto keys = WaylandUserKeyboard::ProbeKeys();
        const QString expected = QString::fromStdString(user_->TextOf(keys));
        user_->Type(keys);
        test::FormState state;
        const bool typed = QTest::qWaitFor(
            [&] {
                state = form.Dump();
                return state.focus > 0 && state.fields.value(state.focus - 1) == expected;
            },
            3000);
        if (typed)
            return {};
        return "the user's keyboard typed \"" + state.fields.value(state.focus - 1).toStdString() + "\" instead of \"" +
               expected.toStdString() + "\"";
    }
    bool FocusForm(FormTargetClient& form) override { return FocusAndWait(sway_, form); }
    bool ActivateOwnWindow(QWidget& window, KeySender& sender) override {
        if (!QTest::qWaitForWindowExposed(&window) || !sway_.Focus(QCoreApplication::applicationPid()))
            return false;
        return QTest::qWaitFor([&] { return sender.FocusedWindow() == window.winId(); }, 5000);
    }

private:
    SwayProbe sway_;
    std::unique_ptr<WaylandUserKeyboard> user_;
};

test::ContractCase WaylandCase(const char* toolkit, const char* program) {
    return {toolkit + ("_" + UserLayout()), UserLayout(), QString::fromUtf8(program),
            [] { return std::make_unique<WaylandContractDesktop>(); }};
}

INSTANTIATE_TEST_SUITE_P(Wayland, SenderContract,
                         ::testing::Values(WaylandCase("qt", QUENLO_FORM_TARGET),
                                           WaylandCase("gtk", QUENLO_FORM_TARGET_GTK)),
                         test::ContractCaseName);

// What only the Wayland sender does, into both forms, with the user's keyboard on the seat.
class WaylandSender : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), U("wayland")) << "needs a Wayland session";
        ASSERT_TRUE(userKeyboard.Ok()) << userKeyboard.Error();
        ASSERT_TRUE(form.Start()) << form.Error().toStdString();
    }
    void ClearForm() {
        ASSERT_TRUE(form.Clear());
        ASSERT_TRUE(FocusAndWait(sway, form));
    }
    void TypeRow(KeySender& sender, const QStringList& cells) {
        QSignalSpy ended(&sender, &KeySender::RunEnded);
        QSignalSpy failed(&sender, &KeySender::SendFailed);
        ASSERT_TRUE(sender.Prepare(cells).ok);
        for (QString cell : cells) {
            ASSERT_TRUE(TypeFieldText(cell, sender).ok);
            ASSERT_TRUE(sender.Send(QStringLiteral("{TAB}")).ok);
        }
        sender.EndRun();
        ASSERT_TRUE(ended.wait(60000));
        ASSERT_EQ(failed.count(), 0) << failed.first().first().toString().toStdString();
    }
    void ExpectForm(const QStringList& cells) {
        const test::FormState state =
            test::WaitForForm(form, [&](const test::FormState& s) { return s.focus == cells.size() + 1; });
        ASSERT_EQ(state.fields.size(), 6);
        for (int i = 0; i < cells.size(); ++i)
            EXPECT_EQ(state.fields[i], cells[i]) << "field " << i + 1;
        EXPECT_EQ(state.focus, cells.size() + 1);
    }

    void TypesNothingIntoItsOwnWindow(int busyMs);

    WaylandUserKeyboard userKeyboard{UserLayout()};
    SwayProbe sway;
    FormTargetClient form{QString::fromUtf8(GetParam())};
};

TEST_P(WaylandSender, SwapsTheKeymapWhenTheKeysAheadNeedOtherCharacters) {
    // Room for eight characters a keymap: nearly every cell needs a keymap of its own, some two.
    KeySenderWayland sender(nullptr, KeyDriverWaylandOptions{.keymapCapacity = 8});
    ClearForm();
    const QStringList cells{U("abcdefgh"), U("ijklmnop abc"), U("αβγδεζηθ"), U("абвгдежзий"),
                            U("😀👍🏽🇩🇪 🦄 a")};
    TypeRow(sender, cells);
    ExpectForm(cells);
}

TEST_P(WaylandSender, TypesACellWithManyMoreCharactersThanAKeymapHolds) {
    KeySenderWayland sender;
    ClearForm();
    QString cell;
    for (int i = 0; i < 400; ++i)
        cell += QChar(0x4E00 + i * 7);
    TypeRow(sender, {cell, U("end")});
    ExpectForm({cell, U("end")});
}

// The tool's own window: a field with the focus and a default button, which Return presses.
struct OwnDialog {
    OwnDialog() {
        auto* layout = new QVBoxLayout(&dialog);
        layout->addWidget(field);
        layout->addWidget(button);
        button->setDefault(true);
        QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
        dialog.show();
        field->setFocus();
    }
    QDialog dialog;
    QLineEdit* field = new QLineEdit;
    QPushButton* button = new QPushButton(QStringLiteral("Start"));
    int clicks = 0;
};

// Types a long cell into the form, then makes our own window active as a click on it would. The keys
// that reach it before the sender learns of it must have no effect there. With busyMs, the window's
// thread is held busy for that long once the compositor has switched, so that keys surely reach it.
void WaylandSender::TypesNothingIntoItsOwnWindow(int busyMs) {
    KeySenderWayland sender;
    OwnDialog own;
    // Once it is on screen (sway focuses a new window), the focus goes back to the form. The sender must
    // have seen it active first: a loaded machine may deliver that enter after the focus has moved on.
    ASSERT_TRUE(sway.Focus(QCoreApplication::applicationPid()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sender.FocusedWindow() == own.dialog.winId(); }, 5000))
        << "never saw its window active";
    ClearForm();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sender.FocusedWindow() == 0; }, 5000)) << "still sees its window active";
    QSignalSpy failed(&sender, &KeySender::SendFailed);
    QString cell;
    for (int i = 0; i < 600; ++i)
        cell += QStringLiteral("xxxxxxx\n");
    ASSERT_TRUE(sender.Prepare({cell}).ok);
    ASSERT_TRUE(sender.Send(cell).ok);
    ASSERT_TRUE(sender.Send(QStringLiteral("{TAB}second")).ok);
    ASSERT_TRUE(QTest::qWaitFor([&] { return failed.count() > 0 || !form.Dump().fields.first().isEmpty(); }, 5000));
    ASSERT_EQ(failed.count(), 0) << "before its own window was made active: "
                                 << failed.first().first().toString().toStdString();
    const auto ownWindow = sway.WindowOf(QCoreApplication::applicationPid());
    ASSERT_TRUE(ownWindow);
    const QString focusOwn = QStringLiteral("[con_id=%1] focus").arg(ownWindow->value(QLatin1String("id")).toInteger());
    if (busyMs > 0) {
        ASSERT_TRUE(sway.Command(focusOwn));
        std::this_thread::sleep_for(std::chrono::milliseconds(busyMs));
    } else {
        QProcess::startDetached(QStringLiteral("swaymsg"), {focusOwn});
    }
    ASSERT_TRUE(failed.wait(5000));
    EXPECT_TRUE(failed.first().first().toString().contains(U("own window")));
    QTest::qWait(300);
    const test::FormState state = form.Dump();
    EXPECT_LT(state.fields.first().size(), cell.size());
    EXPECT_EQ(state.fields[1], QString()) << "nothing after the stop";
    EXPECT_EQ(own.field->text().size(), 0) << "keys acted in our own window";
    EXPECT_EQ(own.clicks, 0) << "a Return pressed our own button";
}

TEST_P(WaylandSender, TypesNothingIntoItsOwnWindowWhenItBecomesActive) {
    TypesNothingIntoItsOwnWindow(0);
}

TEST_P(WaylandSender, TypesNothingIntoItsOwnWindowWhenItLearnsOfItLate) {
    TypesNothingIntoItsOwnWindow(60);
}

// Our window made active and the focus moved on to the form while this thread takes Wayland events but
// does not turn its event loop (as when it waits for a program to start): Qt 6.4 then hands on the
// activation after it has dealt with the leave, and keeps calling the window active for good. Round
// trips on Qt's own connection take the events so here. The sender must follow what the compositor says.
TEST_P(WaylandSender, SeesItsWindowInactiveWhenTheFocusMovedOnBetweenTwoTurnsOfTheEventLoop) {
    KeySenderWayland sender;
    OwnDialog own;
    auto* native = QGuiApplication::platformNativeInterface();
    auto* display = static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display"));
    ASSERT_TRUE(display);
    std::optional<QJsonObject> ownWindow;
    std::optional<QJsonObject> formWindow;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            ownWindow = sway.WindowOf(QCoreApplication::applicationPid());
            formWindow = sway.WindowOf(form.Pid());
            return ownWindow && formWindow;
        },
        5000));
    const QString focusOwn = QStringLiteral("[con_id=%1] focus").arg(ownWindow->value("id").toInteger());
    const QString focusForm = QStringLiteral("[con_id=%1] focus").arg(formWindow->value("id").toInteger());
    const QPlatformWindow* platform = own.dialog.windowHandle()->handle();
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(FocusAndWait(sway, form));
        ASSERT_TRUE(QTest::qWaitFor([&] { return sender.FocusedWindow() == 0; }, 5000));
        // Taken straight from the connection, with no turn of the event loop between: the enter and its
        // round trip's answer, then the leave and the answer to the round trip that it asks for.
        ASSERT_TRUE(sway.Command(focusOwn));
        for (int trip = 0; trip < 2; ++trip)
            ASSERT_NE(wl_display_roundtrip(display), -1);
        ASSERT_TRUE(platform->isActive()) << "the enter did not come";
        ASSERT_TRUE(sway.Command(focusForm));
        for (int trip = 0; trip < 2; ++trip)
            ASSERT_NE(wl_display_roundtrip(display), -1);
        // What Qt makes of them, handed on.
        QCoreApplication::processEvents();
        EXPECT_EQ(sender.FocusedWindow(), WindowId(0)) << "sees its window active";
    }
}

// A session without a keyboard (a touch-only device, this headless one): the seat gets its keyboard
// with ours, and the first keys must not go out before the target has taken it up.
TEST(WaylandSenderWithoutUserKeyboard, LosesNoKeyWhenTheSeatGetsItsFirstKeyboard) {
    SwayProbe sway;
    FormTargetClient form;
    ASSERT_TRUE(form.Start()) << form.Error().toStdString();
    ASSERT_TRUE(sway.Focus(form.Pid()));
    KeySenderWayland sender;
    QSignalSpy ended(&sender, &KeySender::RunEnded);
    ASSERT_TRUE(sender.Prepare({U("first")}).ok);
    ASSERT_TRUE(sender.Send(U("first{TAB}")).ok);
    sender.EndRun();
    ASSERT_TRUE(ended.wait(10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.Dump().fields.first() == U("first"); }, 3000))
        << form.Dump().fields.first().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Forms, WaylandSender, ::testing::Values(QUENLO_FORM_TARGET, QUENLO_FORM_TARGET_GTK),
                         [](const auto& info) { return std::string(info.index == 0 ? "qt" : "gtk"); });

TEST(WaylandSenderFactory, ChoosesTheWaylandSenderOnAWaylandDesktop) {
    EXPECT_EQ(CreateKeySender()->BackendName(), U("wayland"));
}

// A compositor that offers a seat and nothing else, on a socket of its own.
class BareCompositor {
public:
    BareCompositor() : display_(wl_display_create()) {
        socket_ = wl_display_add_socket_auto(display_);
        wl_global_create(display_, &wl_seat_interface, 1, nullptr,
                         [](wl_client* client, void*, std::uint32_t version, std::uint32_t id) {
                             wl_resource_create(client, &wl_seat_interface, int(version), id);
                         });
        thread_ = std::thread([this] { wl_display_run(display_); });
    }
    ~BareCompositor() {
        wl_display_terminate(display_);
        thread_.join();
        wl_display_destroy(display_);
    }
    QByteArray Socket() const { return socket_ ? QByteArray(socket_) : QByteArray(); }

private:
    wl_display* display_;
    const char* socket_ = nullptr;
    std::thread thread_;
};

class WaylandDisplayOverride {
public:
    explicit WaylandDisplayOverride(const QByteArray& display) : saved_(qgetenv("WAYLAND_DISPLAY")) {
        qputenv("WAYLAND_DISPLAY", display);
    }
    ~WaylandDisplayOverride() { qputenv("WAYLAND_DISPLAY", saved_); }

private:
    QByteArray saved_;
};

TEST(WaylandSenderAvailability, NamesTheCompositorThatOffersNoVirtualKeyboard) {
    BareCompositor bare;
    ASSERT_FALSE(bare.Socket().isEmpty());
    WaylandDisplayOverride useBare(bare.Socket());
    QFile comm(QStringLiteral("/proc/self/comm"));
    ASSERT_TRUE(comm.open(QIODevice::ReadOnly));
    const QString ourName = QString::fromUtf8(comm.readAll().trimmed());

    KeySenderWayland sender;
    const KeyResult available = sender.Available();
    EXPECT_FALSE(available.ok);
    EXPECT_TRUE(available.message.contains(U("(") + ourName + U(")"))) << available.message.toStdString();
    EXPECT_TRUE(available.message.contains(U("no virtual keyboard"))) << available.message.toStdString();
    EXPECT_FALSE(sender.Prepare({U("abc")}).ok);
    QSignalSpy failed(&sender, &KeySender::SendFailed);
    if (sender.Send(U("abc")).ok) {
        EXPECT_TRUE(failed.wait(5000)) << "a send that cannot type must fail";
    }

    const auto fallback = CreateKeySender(KeySenderKind::Wayland);
    EXPECT_EQ(fallback->BackendName(), U("none"));
    EXPECT_EQ(fallback->Available().message, available.message);
}

TEST(WaylandSenderAvailability, SaysSoWhenThereIsNoCompositor) {
    WaylandDisplayOverride nowhere("/nonexistent/wayland-9");
    KeySenderWayland sender;
    const KeyResult available = sender.Available();
    EXPECT_FALSE(available.ok);
    EXPECT_TRUE(available.message.contains(U("Cannot connect to the Wayland compositor")))
        << available.message.toStdString();
}

} // namespace
} // namespace quenlo
