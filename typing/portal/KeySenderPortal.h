#pragma once
// The keystroke sender for Wayland desktops without a virtual keyboard but with the RemoteDesktop
// portal (GNOME, KDE Plasma): the queued sender over KeyDriverPortal. It holds the program's one portal
// session, opened when the first run asks for it (OpenSession; GNOME asks the user then), and refuses a
// row, naming characters and cell, when the active keyboard layout cannot type some of its characters.
// Where the desktop may drop modifiers (ModifierLoss), a row that needs them is typed in step with the
// target (KeyDriverPortal), or refused where that cannot be done (no accessibility bus to read fields).
// Like the wlroots sender it follows which of the tool's windows is active, so that nothing is typed
// into the tool itself.

#include "typing/KeySenderQueued.h"
#include "typing/portal/KeyDriverPortal.h"

namespace quenlo {

class KeyboardLayout;
class ModifierLoss;
class PortalSession;

class KeySenderPortal : public KeySenderQueued {
    Q_OBJECT
public:
    explicit KeySenderPortal(QObject* parent = nullptr);

    KeyResult Prepare(const QStringList& cellTexts) override;
    bool SessionOpen() const override;
    bool SessionClosedByDesktop() const override;
    void OpenSession() override;

private:
    struct Parts {
        std::shared_ptr<PortalHandle> handle = std::make_shared<PortalHandle>();
        std::shared_ptr<OwnFocus> ownFocus = std::make_shared<OwnFocus>();
        std::shared_ptr<KeyboardLayout> layout;
        std::shared_ptr<ModifierLoss> modifierLoss;
        std::shared_ptr<StepPlan> plan = std::make_shared<StepPlan>();
    };
    explicit KeySenderPortal(Parts parts, QObject* parent);
    KeyResult CheckLayout(const QStringList& cellTexts);
    KeyResult CheckModifiers(const QStringList& cellTexts);
    StepPlan::Plan KeyCodePlan(const QStringList& cellTexts) const;
    void TrackFocus();

    Parts parts_;
    PortalSession* session_; // a child, so closed only after the worker has stopped
};

} // namespace quenlo
