/*
 * Asks the X server, over an xcb connection of its own, how the window manager has stacked,
 * focused, sized and marked the windows. Property32 is the base of most queries; a failed request
 * gives an empty or zero value, so tests can poll until the expected one appears. The requests to
 * resize, close or activate are only sent and flushed, so their effect has to be waited for too.
 */
#include "tests/platform/X11Probe.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>

namespace quenlo::test {

namespace {

// xcb allocates replies with malloc and leaves them to the caller, hence free as the deleter. A
// failed request gives a null reply, which makes an empty pointer.
template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;
template <typename T> Reply<T> Take(T* reply) {
    return Reply<T>(reply, &std::free);
}

} // namespace

X11Probe::X11Probe() {
    int screenNumber = 0;
    connection = xcb_connect(nullptr, &screenNumber);
    // xcb_connect returns an object even on failure, and that too must be released. The null left
    // behind marks the failure; the queries use the connection unchecked, so a test has to ask for
    // it first.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        connection = nullptr;
        return;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // The roots can only be stepped through in order: display ":0.1" gives screen number 1 and so
    // one step.
    for (int i = 0; i < screenNumber; ++i) {
        xcb_screen_next(&it);
    }
    root = it.data->root;
}

X11Probe::~X11Probe() {
    if (connection) {
        xcb_disconnect(connection);
    }
}

// The 0 after the connection lets the server create an unknown atom, so a result of 0 means that
// the request failed, not that the name is new.
uint32_t X11Probe::Atom(const char* name) {
    auto reply = Take(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : 0;
}

QString X11Probe::AtomName(uint32_t atom) {
    auto reply = Take(xcb_get_atom_name_reply(connection, xcb_get_atom_name(connection, atom), nullptr));
    if (!reply) {
        return {};
    }
    // The name in the reply has no closing NUL, so its length must be passed.
    return QString::fromLatin1(xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get()));
}

// Accepts any property type, so atoms, windows and numbers are read alike, up to 4096 values. The
// value length is in bytes: 12 bytes make three values. A missing property has format 0 and comes
// back empty.
std::vector<uint32_t> X11Probe::Property32(uint32_t window, const char* name) {
    auto reply = Take(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, Atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 4096), nullptr));
    if (!reply || reply->format != 32) {
        return {};
    }
    const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    return {values, values + xcb_get_property_value_length(reply.get()) / 4};
}

QStringList X11Probe::AtomNames(const std::vector<uint32_t>& atoms) {
    QStringList names;
    for (uint32_t atom : atoms) {
        names << AtomName(atom);
    }
    return names;
}

uint32_t X11Probe::ActiveWindow() {
    const std::vector<uint32_t> value = Property32(Root(), "_NET_ACTIVE_WINDOW");
    return value.empty() ? 0 : value.front();
}

std::vector<uint32_t> X11Probe::Stacking() {
    return Property32(Root(), "_NET_CLIENT_LIST_STACKING");
}

// The list runs from bottom to top, so the later position is the higher window: in {5, 9}, 9 is
// above 5. If either window is not listed the answer is false both ways, so false alone does not
// prove the reverse order.
bool X11Probe::IsAbove(uint32_t above, uint32_t below) {
    const std::vector<uint32_t> order = Stacking();
    const auto a = std::find(order.begin(), order.end(), above);
    const auto b = std::find(order.begin(), order.end(), below);
    return a != order.end() && b != order.end() && a > b;
}

// The title is UTF-8 text of format 8, which Property32 would turn away, so it is read here
// directly. The first window with exactly this title wins.
uint32_t X11Probe::FindByTitle(const QString& title) {
    const xcb_atom_t netWmName = Atom("_NET_WM_NAME");
    for (uint32_t window : Property32(Root(), "_NET_CLIENT_LIST")) {
        auto reply = Take(xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, netWmName, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
            nullptr));
        if (reply && QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply.get())),
                                       xcb_get_property_value_length(reply.get())) == title) {
            return window;
        }
    }
    return 0;
}

uint32_t X11Probe::FindByPid(const QList<qint64>& pids) {
    for (uint32_t window : Property32(Root(), "_NET_CLIENT_LIST")) {
        const std::vector<uint32_t> owner = Property32(window, "_NET_WM_PID");
        if (!owner.empty() && pids.contains(owner.front())) {
            return window;
        }
    }
    return 0;
}

// The input focus may sit on a window inside the client, so this climbs from parent to parent
// until it meets a managed one. It ends with 0 at the root, or when the focus value names no real
// window and the tree query fails.
uint32_t X11Probe::FocusedClient() {
    auto focus = Take(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    if (!focus) {
        return 0;
    }
    const std::vector<uint32_t> clients = Property32(Root(), "_NET_CLIENT_LIST");
    for (uint32_t window = focus->focus; window != 0 && window != Root();) {
        if (std::find(clients.begin(), clients.end(), window) != clients.end()) {
            return window;
        }
        auto tree = Take(xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr));
        window = tree ? tree->parent : 0;
    }
    return 0;
}

QStringList X11Probe::WmStates(uint32_t window) {
    return AtomNames(Property32(window, "_NET_WM_STATE"));
}

QStringList X11Probe::AllowedActions(uint32_t window) {
    return AtomNames(Property32(window, "_NET_WM_ALLOWED_ACTIONS"));
}

// 1 is normal and 3 is iconic, that is minimized; 0 stands for withdrawn as well as for a window
// without the property.
int X11Probe::IcccmState(uint32_t window) {
    const std::vector<uint32_t> value = Property32(window, "WM_STATE");
    return value.empty() ? 0 : static_cast<int>(value.front());
}

X11Probe::SizeHints X11Probe::NormalHints(uint32_t window) {
    // WM_SIZE_HINTS: flags, x, y, width, height, min w/h, max w/h, ...; PMinSize 16, PMaxSize 32.
    const std::vector<uint32_t> v = Property32(window, "WM_NORMAL_HINTS");
    SizeHints hints;
    if (v.size() < 9) {
        return hints;
    }
    // The sizes are copied whether or not their flag is set, so they mean something only together
    // with hasMin or hasMax.
    hints.hasMin = v[0] & 16;
    hints.hasMax = v[0] & 32;
    hints.minWidth = static_cast<int>(v[5]);
    hints.minHeight = static_cast<int>(v[6]);
    hints.maxWidth = static_cast<int>(v[7]);
    hints.maxHeight = static_cast<int>(v[8]);
    return hints;
}

// A window manager usually puts a client inside a frame, which makes the position in its geometry
// relative to that frame. The client's own corner is therefore translated to root coordinates, and
// only the size is taken from the geometry.
QRect X11Probe::ClientGeometry(uint32_t window) {
    auto geometry = Take(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
    auto origin = Take(xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, window, Root(), 0, 0), nullptr));
    if (!geometry || !origin) {
        return {};
    }
    return {origin->dst_x, origin->dst_y, geometry->width, geometry->height};
}

QRect X11Probe::FrameGeometry(uint32_t window) {
    const QRect client = ClientGeometry(window);
    const std::vector<uint32_t> e = Property32(window, "_NET_FRAME_EXTENTS"); // left, right, top, bottom
    if (e.size() < 4) {
        return client;
    }
    // adjusted takes left, top, right, bottom, unlike the property's order. A 200x100 client at
    // (100, 100) with extents 1, 1, 20, 5 gives a 202x125 frame at (99, 80).
    return client.adjusted(-static_cast<int>(e[0]), -static_cast<int>(e[2]), static_cast<int>(e[1]),
                           static_cast<int>(e[3]));
}

QRect X11Probe::ScreenGeometry() {
    auto geometry = Take(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, Root()), nullptr));
    return geometry ? QRect(0, 0, geometry->width, geometry->height) : QRect();
}

void X11Probe::RequestResize(uint32_t window, int width, int height) {
    const uint32_t size[] = {static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
    // The values must follow the order of the mask bits, width before height. For a managed window
    // the server passes the request to the window manager, which may settle on another size.
    xcb_configure_window(connection, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
    xcb_flush(connection);
}

// A request to the window manager, with the pager as its source: it acts as for the user.
void X11Probe::SendToWindowManager(uint32_t window, const char* type, uint32_t first, uint32_t second) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = Atom(type);
    event.data.data32[0] = first;
    event.data.data32[1] = second;
    // Sent to the root with these masks, the event reaches the window manager, which listens
    // there; the window meant is named inside the event.
    xcb_send_event(connection, 0, Root(), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(connection);
}

// Source 2 marks a pager. This message takes the time first and the source second, while
// _NET_ACTIVE_WINDOW takes them the other way round.
void X11Probe::RequestClose(uint32_t window) {
    SendToWindowManager(window, "_NET_CLOSE_WINDOW", XCB_CURRENT_TIME, 2);
}

void X11Probe::RequestActivate(uint32_t window) {
    SendToWindowManager(window, "_NET_ACTIVE_WINDOW", 2, XCB_CURRENT_TIME);
}

} // namespace quenlo::test
