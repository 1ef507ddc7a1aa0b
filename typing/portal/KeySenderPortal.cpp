#include "typing/portal/KeySenderPortal.h"

#include "platform/FieldReaderAtspi.h"
#include "typing/KeySequence.h"
#include "typing/portal/KeyboardLayout.h"
#include "typing/portal/ModifierLoss.h"

#include <QGuiApplication>
#include <QWindow>

namespace quenlo {

namespace {

KeySenderQueued::DriverFactory Drivers(const std::shared_ptr<PortalHandle>& handle,
                                       const std::shared_ptr<OwnFocus>& ownFocus,
                                       const std::shared_ptr<StepPlan>& plan) {
    return [handle, ownFocus, plan] { return std::make_unique<KeyDriverPortal>(handle, ownFocus, plan); };
}

QString ListCharacters(const std::u32string& chars) {
    QStringList parts;
    for (char32_t cp : chars.substr(0, 10))
        parts << DescribeCharacter(cp);
    if (chars.size() > 10)
        parts << QStringLiteral("and %1 more").arg(chars.size() - 10);
    return parts.join(QStringLiteral(", "));
}

} // namespace

KeySenderPortal::KeySenderPortal(QObject* parent)
    : KeySenderPortal(
          Parts{.layout = std::make_shared<KeyboardLayout>(), .modifierLoss = std::make_shared<ModifierLoss>()},
          parent) {}

KeySenderPortal::KeySenderPortal(Parts parts, QObject* parent)
    : KeySenderQueued(QStringLiteral("portal"), Drivers(parts.handle, parts.ownFocus, parts.plan), parent),
      parts_(std::move(parts)), session_(new PortalSession(parts_.handle, this)) {
    connect(session_, &PortalSession::Finished, this, &KeySender::SessionOpened);
    if (!qGuiApp)
        return;
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &KeySenderPortal::TrackFocus);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &KeySenderPortal::TrackFocus);
    TrackFocus();
}

KeyResult KeySenderPortal::Prepare(const QStringList& cellTexts) {
    if (KeyResult available = Available(); !available)
        return available;
    if (KeyResult layout = CheckLayout(cellTexts); !layout)
        return layout;
    return KeySenderQueued::Prepare(cellTexts);
}

// Before anything goes out: the portal would drop what the layout lacks and report success.
KeyResult KeySenderPortal::CheckLayout(const QStringList& cellTexts) {
    parts_.layout->Update();
    if (!parts_.layout->Known())
        return KeyResult::Failed(QStringLiteral("The desktop reports no keyboard, so this tool cannot tell which "
                                                "characters it can type. Connect a keyboard and start again."));
    const QString layoutName = QString::fromStdString(parts_.layout->GroupName());
    QStringList problems;
    for (qsizetype i = 0; i < cellTexts.size(); ++i) {
        const std::u32string bad = parts_.layout->Untypable(DistinctCharacters(TextActions(cellTexts[i])));
        if (!bad.empty())
            problems << QStringLiteral("cell %1: %2").arg(i + 1).arg(ListCharacters(bad));
    }
    if (problems.isEmpty())
        return CheckModifiers(cellTexts);
    return KeyResult::Failed(
        QStringLiteral("This row cannot be typed on this desktop: the active keyboard layout%1 has no key for these "
                       "characters (%2). Add a keyboard layout that has them in the desktop's settings and switch to "
                       "it, or log in to an X11 session, where every character can be typed.")
            .arg(layoutName.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(layoutName),
                 problems.join(QStringLiteral("; "))));
}

// Where the desktop keeps each key's modifiers, every character that a key of the layout gives goes by
// key code, with its Shift or AltGr held by key code around it, as a keyboard types it. By keysym,
// KWin 5.27 types a character that the layout has only with Shift and AltGr together (the German "°",
// also on Shift+^) as the plain key ("0"), and keysyms mixed with key codes lost "ü" and "ß" there.
StepPlan::Plan KeySenderPortal::KeyCodePlan(const QStringList& cellTexts) const {
    StepPlan::Plan plan;
    for (const QString& cell : cellTexts) {
        for (char32_t c : DistinctCharacters(TextActions(cell))) {
            if (const std::optional<KeyStroke> stroke = parts_.layout->Stroke(c))
                plan.strokes.emplace(c, *stroke);
        }
    }
    return plan;
}

// Where the desktop can drop the Shift or AltGr of a key, a row that needs one goes in step with the
// target (KeyDriverPortal), each such character by key code. That needs the field read back, and keys
// for the character and its modifiers: a row that lacks them would arrive wrong without a word, so it
// is refused whole, as above.
KeyResult KeySenderPortal::CheckModifiers(const QStringList& cellTexts) {
    parts_.plan->Set({});
    const QString shell = parts_.modifierLoss->LossyShellVersion();
    if (shell.isEmpty()) {
        parts_.plan->Set(KeyCodePlan(cellTexts));
        return KeyResult::Ok();
    }
    const std::optional<QString> unreadable = FieldReaderAtspi::Unavailable();
    StepPlan::Plan plan{.inStep = true, .strokes = {}};
    QStringList problems;
    for (qsizetype i = 0; i < cellTexts.size(); ++i) {
        std::u32string bad;
        for (char32_t c : parts_.layout->NeedModifiers(DistinctCharacters(TextActions(cellTexts[i])))) {
            const std::optional<KeyStroke> stroke = parts_.layout->Stroke(c);
            if (stroke && !unreadable)
                plan.strokes.emplace(c, *stroke);
            else
                bad += c;
        }
        if (!bad.empty())
            problems << QStringLiteral("cell %1: %2").arg(i + 1).arg(ListCharacters(bad));
    }
    if (problems.isEmpty()) {
        parts_.plan->Set(std::move(plan));
        return KeyResult::Ok();
    }
    if (unreadable)
        return KeyResult::Failed(
            QStringLiteral("This row cannot be typed on this desktop: GNOME %1 with its input method (IBus) can drop "
                           "the Shift or AltGr of typed keys, so these characters, which need Shift, AltGr or another "
                           "modifier, could arrive wrong (%2). This tool types them only into fields it can read "
                           "back, and here it cannot read any: %3 Nothing was typed. Rows without such characters "
                           "type as usual; to type this one, log in to \"GNOME on Xorg\", or use GNOME 49.1 or later.")
                .arg(shell, problems.join(QStringLiteral("; ")), *unreadable));
    return KeyResult::Failed(
        QStringLiteral("This row cannot be typed on this desktop: GNOME %1 with its input method (IBus) can drop "
                       "the Shift or AltGr of typed keys, and these characters need a modifier that no key of the "
                       "active layout gives (%2). Nothing was typed. To type this row, log in to \"GNOME on Xorg\", "
                       "or use GNOME 49.1 or later.")
            .arg(shell, problems.join(QStringLiteral("; "))));
}

bool KeySenderPortal::SessionOpen() const {
    return session_->Open();
}

bool KeySenderPortal::SessionClosedByDesktop() const {
    return parts_.handle->ClosedByDesktop();
}

void KeySenderPortal::OpenSession() {
    session_->Start();
}

// The worker reads this between keys, so a window of ours that becomes active stops typing at once.
void KeySenderPortal::TrackFocus() {
    parts_.ownFocus->window = ActiveOwnWindow();
}

} // namespace quenlo
