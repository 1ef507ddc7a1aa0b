#pragma once
// Reads what the X server and the window manager say about windows, on a connection of its own: the
// active window, the stacking order, EWMH states and actions, size hints, the input focus. Desktop
// tests use it to check what a user would see; it changes nothing except through RequestResize and
// RequestClose, which go through the window manager as a user's action would.

#include <QRect>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

struct xcb_connection_t;

namespace quenlo::test {

class X11Probe {
public:
    X11Probe();
    ~X11Probe();
    X11Probe(const X11Probe&) = delete;
    X11Probe& operator=(const X11Probe&) = delete;

    bool Connected() const { return connection != nullptr; }

    uint32_t ActiveWindow();
    // Managed client windows, bottom to top.
    std::vector<uint32_t> Stacking();
    // True when above is stacked higher than below.
    bool IsAbove(uint32_t above, uint32_t below);
    // The managed client window titled exactly title, or 0.
    uint32_t FindByTitle(const QString& title);
    // The first managed window of one of these processes (_NET_WM_PID), or 0. Windows that go meanwhile
    // are passed over.
    uint32_t FindByPid(const QList<qint64>& pids);
    // The managed client window that holds the keyboard focus, or 0.
    uint32_t FocusedClient();

    QStringList WmStates(uint32_t window);
    QStringList AllowedActions(uint32_t window);
    // ICCCM WM_STATE: 1 normal, 3 iconic, 0 when not managed.
    int IcccmState(uint32_t window);

    struct SizeHints {
        bool hasMin = false, hasMax = false;
        int minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
    };
    SizeHints NormalHints(uint32_t window);

    QRect ClientGeometry(uint32_t window);
    QRect FrameGeometry(uint32_t window);
    QRect ScreenGeometry();

    // Asks the window manager to resize or close the window, as a user's drag or close button would.
    void RequestResize(uint32_t window, int width, int height);
    void RequestClose(uint32_t window);
    // Asks the window manager to activate the window, as a pager does for the user.
    void RequestActivate(uint32_t window);

private:
    void SendToWindowManager(uint32_t window, const char* type, uint32_t first, uint32_t second);
    uint32_t Atom(const char* name);
    QString AtomName(uint32_t atom);
    std::vector<uint32_t> Property32(uint32_t window, const char* name);
    QStringList AtomNames(const std::vector<uint32_t>& atoms);
    uint32_t Root() const { return root; }

    xcb_connection_t* connection = nullptr;
    uint32_t root = 0;
};

} // namespace quenlo::test
