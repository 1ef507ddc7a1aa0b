#pragma once
// What a test on headless sway asks of the compositor, through swaymsg: run a command, focus the window
// of a process, find which process has the focus and where a window is.

#include <QJsonObject>
#include <QString>
#include <optional>

namespace quenlo::test {

class SwayProbe {
public:
    // Runs a sway command; true when sway reports success for all of it.
    bool Command(const QString& command);
    // Focuses the (first) window of process pid and waits until sway reports it focused.
    bool Focus(qint64 pid, int timeoutMs = 5000);
    // The process of the focused window, 0 when none.
    qint64 FocusedPid();
    // The first window (view) of process pid in sway's tree, with its title as "name".
    std::optional<QJsonObject> WindowOf(qint64 pid);
    // The first window whose title is title.
    std::optional<QJsonObject> WindowTitled(const QString& title);
    QJsonObject Tree();
    // How many keyboards the seat has (virtual ones included).
    int Keyboards();
};

} // namespace quenlo::test
