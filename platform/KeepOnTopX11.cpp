// X11 stacking through EWMH: the _NET_WM_STATE_ABOVE state and a restack request, both sent to the
// window manager. Only the first show asks for activation (_NET_ACTIVE_WINDOW); nothing else does, so the
// focus stays wherever the user put it.
#include "platform/KeepOnTopBackends.h"

#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <vector>
#include <xcb/xcb.h>

namespace quenlo::detail {

namespace {

constexpr uint32_t NetWmStateAdd = 1;
constexpr uint32_t SourceApplication = 1;

xcb_connection_t* Connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    const auto cookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::char_traits<char>::length(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(xcb_intern_atom_reply(c, cookie, nullptr),
                                                                         &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

xcb_window_t RootOf(xcb_connection_t* c, xcb_window_t window) {
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> reply(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr), &std::free);
    return reply ? reply->root : xcb_window_t{XCB_WINDOW_NONE};
}

std::vector<xcb_atom_t> WmState(xcb_connection_t* c, xcb_window_t window, xcb_atom_t netWmState) {
    const auto cookie = xcb_get_property(c, 0, window, netWmState, XCB_ATOM_ATOM, 0, 1024);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(xcb_get_property_reply(c, cookie, nullptr),
                                                                          &std::free);
    if (!reply || reply->format != 32 || reply->type != XCB_ATOM_ATOM) {
        return {};
    }
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    return {atoms, atoms + xcb_get_property_value_length(reply.get()) / sizeof(xcb_atom_t)};
}

// The window manager puts WM_STATE on the windows it manages (normal or iconic) and removes it on
// withdrawal; only a managed window takes state changes by client message.
bool Managed(xcb_connection_t* c, xcb_window_t window) {
    const xcb_atom_t wmState = Atom(c, "WM_STATE");
    const auto cookie = xcb_get_property(c, 0, window, wmState, XCB_GET_PROPERTY_TYPE_ANY, 0, 2);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(xcb_get_property_reply(c, cookie, nullptr),
                                                                          &std::free);
    return reply && reply->type != XCB_ATOM_NONE;
}

bool Contains(const std::vector<xcb_atom_t>& atoms, xcb_atom_t atom) {
    return std::find(atoms.begin(), atoms.end(), atom) != atoms.end();
}

// A client message to the window manager about window, as EWMH prescribes for mapped windows.
void SendToWindowManager(xcb_connection_t* c, xcb_window_t window, xcb_atom_t type, std::array<uint32_t, 5> data) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    std::copy(data.begin(), data.end(), event.data.data32);
    xcb_send_event(c, 0, RootOf(c, window), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
}

// Adds a state atom: on a managed window through the window manager, before mapping on the property
// itself, which Qt keeps when it writes its own states at show time.
void AddWmState(xcb_connection_t* c, QWidget& window, const char* stateName) {
    const auto wid = static_cast<xcb_window_t>(window.winId());
    const xcb_atom_t netWmState = Atom(c, "_NET_WM_STATE");
    const xcb_atom_t state = Atom(c, stateName);
    if (netWmState == XCB_ATOM_NONE || state == XCB_ATOM_NONE) {
        return;
    }
    std::vector<xcb_atom_t> states = WmState(c, wid, netWmState);
    if (Contains(states, state)) {
        return;
    }
    if (Managed(c, wid)) {
        SendToWindowManager(c, wid, netWmState, {NetWmStateAdd, state, 0, SourceApplication, 0});
    } else {
        states.push_back(state);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, wid, netWmState, XCB_ATOM_ATOM, 32,
                            static_cast<uint32_t>(states.size()), states.data());
    }
}

// Source indication 2: a request made for the user, as a launcher or pager makes it. Window managers
// may refuse a plain application's request (source 1) for a window without a taskbar button.
constexpr uint32_t SourceUser = 2;
constexpr int ActivationTries = 20;
constexpr int ActivationRetryMs = 50;

// Asks for activation once the window manager manages the window (it ignores requests for windows it
// does not know yet), trying for about a second, so a late answer cannot take the focus the user has
// since put elsewhere.
class FirstActivation : public QObject {
public:
    explicit FirstActivation(QWidget& window) : QObject(&window), window(window) {
        window.windowHandle()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && window.windowHandle()->isExposed()) {
            watched->removeEventFilter(this);
            Try();
        }
        return false;
    }

private:
    void Try() {
        xcb_connection_t* c = Connection();
        const auto wid = static_cast<xcb_window_t>(window.winId());
        if (c && Managed(c, wid)) {
            SendToWindowManager(c, wid, Atom(c, "_NET_ACTIVE_WINDOW"), {SourceUser, XCB_CURRENT_TIME, 0, 0, 0});
            xcb_flush(c);
        } else if (c && ++tries < ActivationTries) {
            QTimer::singleShot(ActivationRetryMs, this, [this] { Try(); });
            return;
        }
        deleteLater();
    }

    QWidget& window;
    int tries = 0;
};

} // namespace

void ActivateWhenFirstShownX11(QWidget& window) {
    window.winId(); // the native window, and with it the window handle, must exist
    new FirstActivation(window);
}

void KeepOnTopX11(QWidget& window) {
    xcb_connection_t* c = Connection();
    if (!c) {
        return;
    }
    AddWmState(c, window, "_NET_WM_STATE_ABOVE");
    if (!window.isMinimized()) {
        // A stack-mode request on the client window: the window manager restacks its frame to the top
        // of the window's layer and leaves the focus alone.
        const uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(c, static_cast<xcb_window_t>(window.winId()), XCB_CONFIG_WINDOW_STACK_MODE, &above);
    }
    xcb_flush(c);
}

void HideFromTaskbarX11(QWidget& window) {
    xcb_connection_t* c = Connection();
    if (!c) {
        return;
    }
    AddWmState(c, window, "_NET_WM_STATE_SKIP_TASKBAR");
    xcb_flush(c);
}

} // namespace quenlo::detail
