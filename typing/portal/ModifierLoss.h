#pragma once
// Whether keys typed through the portal can lose their modifiers on the way to the target. GNOME before
// 49.1 hands a key that its input method (IBus) has taken and given back to the program with the
// modifiers held at that later moment, not at the key's own: a Shift or AltGr that the compositor
// pressed for the keysym may be up by then, so "A" arrives as "a" (and one pressed for the next key may
// be down already, so "b" arrives as "B"). Nothing on the desktop tells the sender when the input method
// is done with a key, so where this holds a row that needs a modifier goes in step with the field
// (KeyDriverPortal), which shows when the key has arrived.

#include <QString>
#include <optional>

namespace quenlo {

// Whether gnome-shell of this version ("43.9", "49.rc") delivers such keys with the later modifiers.
// A version that cannot be read counts as one that does.
bool ShellVersionLosesModifiers(const QString& version);

class ModifierLoss {
public:
    // The desktop's GNOME version when it runs an input method and is one that loses modifiers; empty
    // otherwise (not GNOME, GNOME 49.1 or later, or no input method). Window's thread.
    QString LossyShellVersion();

private:
    std::optional<QString> shellVersion_; // read once; empty where org.gnome.Shell does not answer
};

} // namespace quenlo
