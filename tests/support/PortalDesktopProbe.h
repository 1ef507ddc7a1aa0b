#pragma once
// The headless GNOME or KDE desktop of tools/with-portal-desktop.sh as a test sees it: focusing a
// window by process id (gnome-shell's Eval, which the desktop's test extension allows; a KWin script),
// KWin's view of a window's keep-above state, keys from a keyboard of the desktop's own (one device for
// the probe's life: the first keys of a new device can be lost), and how many
// consent dialogs GNOME has shown so far.

#include <QProcess>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace quenlo::test {

class PortalDesktopProbe {
public:
    PortalDesktopProbe();
    ~PortalDesktopProbe();

    // "gnome" or "kde"; empty outside such a desktop.
    static QString Desktop();

    // Activates the first window of process pid.
    bool Focus(qint64 pid);
    // KDE: whether KWin keeps the window of pid whose title is title above others; nullopt if none.
    std::optional<bool> KeptAbove(qint64 pid, const QString& title);
    // The process whose window is active, 0 for none.
    qint64 FocusedPid();
    // The title of the active window, empty for none.
    QString ActiveTitle();
    // Whether process pid has a mapped window.
    bool HasWindowOf(qint64 pid);
    // Whether a window with this title is mapped.
    bool HasWindow(const QString& title);
    // The titles of the mapped windows, for a failure's message.
    QString WindowTitles();
    // Presses and releases these evdev key codes on a keyboard device of the desktop's own.
    bool Keys(const std::vector<int>& codes);
    // Opens path in the shown file dialog on that keyboard, each key once the dialog shows the one before
    // (AT-SPI). GTK's (Qt's GTK theme, on GNOME): typed into its location field after Ctrl+L. Qt's: folder
    // by folder from its list of files with Shift+Tab, the arrow keys and Return; typed into its name
    // field, a key that comes while the field's completion popup takes the keyboard is lost under KWin.
    // Error() says why not.
    bool ChooseInFileDialog(const QString& path);
    // Waits until a shown widget with this AT-SPI role ("list item", ...) and name is on the desktop,
    // as a user waits to see it. Error() says why not.
    bool AwaitShown(const QString& role, const QString& name);
    QString Error() const;
    // GNOME: how many consent dialogs have been answered in this desktop so far.
    static int Consents();

private:
    // Runs a KWin script and returns what it printed.
    QString RunKWinScript(const QString& source);
    bool RunKeys(const QStringList& keys);
    // One line to the keyboard helper, its answer.
    QString Ask(const QString& line);
    QString error_;
    std::unique_ptr<QProcess> keyboard_; // one keyboard device for the probe's life, as a desk has
};

} // namespace quenlo::test
