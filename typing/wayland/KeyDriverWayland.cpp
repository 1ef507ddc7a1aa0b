#include "typing/wayland/KeyDriverWayland.h"

#include "virtual-keyboard-unstable-v1-client-protocol.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <wayland-client.h>

namespace quenlo {

namespace {

constexpr std::uint32_t kKeymapFormatXkbV1 = WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1;
constexpr int kFlushWaitMs = 2000;

void HandleGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
    static_cast<KeyDriverWayland*>(data)->OnGlobal(registry, name, interface, version);
}

void HandleGlobalRemove(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener kRegistryListener = {HandleGlobal, HandleGlobalRemove};

void HandleSeatCapabilities(void* data, wl_seat*, std::uint32_t capabilities) {
    static_cast<KeyDriverWayland*>(data)->OnSeatCapabilities(capabilities);
}

void HandleSeatName(void*, wl_seat*, const char*) {}

const wl_seat_listener kSeatListener = {HandleSeatCapabilities, HandleSeatName};

// The keymap as a sealed memory file, which the compositor maps; the NUL ends the text.
int KeymapFile(const std::string& text) {
    const int fd = memfd_create("quenlo-keymap", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        return -1;
    const char* data = text.c_str();
    std::size_t left = text.size() + 1;
    while (left > 0) {
        const ssize_t n = write(fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            close(fd);
            return -1;
        }
        data += n;
        left -= std::size_t(n);
    }
    fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    return fd;
}

std::u32string Merge(std::u32string a, const std::u32string& b) {
    for (char32_t cp : b) {
        if (a.find(cp) == std::u32string::npos)
            a += cp;
    }
    return a;
}

} // namespace

KeyDriverWayland::KeyDriverWayland(std::shared_ptr<const OwnFocus> ownFocus, KeyDriverWaylandOptions options)
    : ownFocus_(std::move(ownFocus)), options_(options) {
    options_.keymapCapacity = std::clamp<std::size_t>(options_.keymapCapacity, 1, VirtualKeymapBuilder::kCapacity);
}

KeyDriverWayland::~KeyDriverWayland() {
    EndRun(0);
    Disconnect();
}

void KeyDriverWayland::OnGlobal(wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
    if (!seat_ && std::strcmp(interface, wl_seat_interface.name) == 0) {
        seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        wl_seat_add_listener(seat_, &kSeatListener, this);
    } else if (!manager_ && std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
        manager_ = static_cast<zwp_virtual_keyboard_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
}

DriverResult KeyDriverWayland::Connect() {
    if (display_ && wl_display_get_error(display_) == 0)
        return DriverResult::Ok();
    Disconnect(); // a connection that broke is replaced
    display_ = wl_display_connect(nullptr);
    if (!display_) {
        const char* name = std::getenv("WAYLAND_DISPLAY");
        return DriverResult::Failed(std::string("Cannot connect to the Wayland compositor (display \"") +
                                    (name ? name : "wayland-0") + "\"), so nothing can be typed.");
    }
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &kRegistryListener, this);
    // The second round trip brings the seat's capabilities.
    if (wl_display_roundtrip(display_) < 0 || wl_display_roundtrip(display_) < 0)
        return Broken();
    if (!manager_) {
        const std::string compositor = Compositor();
        Disconnect();
        return DriverResult::Failed(
            "The Wayland compositor (" + compositor +
            ") offers no virtual keyboard (zwp_virtual_keyboard_manager_v1), so nothing can be typed into other "
            "applications here. Use a desktop that offers it (sway, Hyprland, labwc, river, Wayfire), or log in "
            "to an X11 session (on GNOME \"GNOME on Xorg\", on KDE \"Plasma (X11)\").");
    }
    if (!seat_) {
        const std::string compositor = Compositor();
        Disconnect();
        return DriverResult::Failed("The Wayland compositor (" + compositor + ") offers no keyboard seat.");
    }
    return DriverResult::Ok();
}

void KeyDriverWayland::Disconnect() {
    if (!display_)
        return;
    if (keyboard_)
        zwp_virtual_keyboard_v1_destroy(keyboard_);
    if (manager_)
        zwp_virtual_keyboard_manager_v1_destroy(manager_);
    if (seat_)
        wl_seat_destroy(seat_);
    if (registry_)
        wl_registry_destroy(registry_);
    wl_display_disconnect(display_);
    display_ = nullptr;
    registry_ = nullptr;
    seat_ = nullptr;
    manager_ = nullptr;
    keyboard_ = nullptr;
    keymap_.reset();
    prepared_.reset();
}

// The compositor's program name, read from the peer of our socket; else what the session says it is.
std::string KeyDriverWayland::Compositor() const {
    if (display_) {
        ucred peer{};
        socklen_t size = sizeof peer;
        if (getsockopt(wl_display_get_fd(display_), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.pid > 0) {
            std::ifstream comm("/proc/" + std::to_string(peer.pid) + "/comm");
            std::string name;
            if (std::getline(comm, name) && !name.empty())
                return name;
        }
    }
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    return desktop && *desktop ? desktop : "unknown";
}

DriverResult KeyDriverWayland::Broken() const {
    const int error = display_ ? wl_display_get_error(display_) : 0;
    if (error == EPROTO) {
        const wl_interface* interface = nullptr;
        std::uint32_t id = 0;
        const std::uint32_t code = wl_display_get_protocol_error(display_, &interface, &id);
        return DriverResult::Failed("The Wayland compositor (" + Compositor() + ") refused the virtual keyboard (" +
                                    (interface ? interface->name : "unknown") + " error " + std::to_string(code) +
                                    "), so nothing more can be typed.");
    }
    return DriverResult::Failed("The connection to the Wayland compositor (" + Compositor() + ") broke (" +
                                std::strerror(error ? error : errno) + "), so nothing more can be typed.");
}

DriverResult KeyDriverWayland::Available() {
    return Connect();
}

std::u32string KeyDriverWayland::Untypable(const std::u32string& chars) {
    std::u32string out;
    for (char32_t cp : chars) {
        if (!IsTypableCodePoint(cp) || VirtualKeymapBuilder::KeysymFor(cp) == 0)
            out += cp;
    }
    return out;
}

// Ahead of the countdown the keyboard joins the seat (once) and becomes the seat's keyboard, with a keymap for
// the row. When a keyboard joins, sway takes the keyboard focus from the focused window and gives it back, and
// Chromium drops the keys that reach it before it has taken the focus back in: whole cells were lost at the
// start of a row, under load. When the seat's keyboard changes, the focused window gets that keyboard's keymap,
// and Chromium dropped the keys that came right after it too. The run's keys come on the seat's keyboard.
DriverResult KeyDriverWayland::PrepareRun(const std::u32string& chars) {
    EndRun(0);
    if (DriverResult r = AddKeyboard(); !r.ok)
        return r;
    if (DriverResult r = Upload(ChooseKeymapChars({}, chars, {}, options_.keymapCapacity)); !r.ok)
        return r;
    prepared_ = std::exchange(keymap_, std::nullopt); // the run begins with BeginRun
    preparedChars_ = chars;
    // A change of a keyboard's modifiers makes it the seat's: Num Lock (Mod2), locked and released.
    constexpr std::uint32_t numLock = 1u << 4;
    zwp_virtual_keyboard_v1_modifiers(keyboard_, 0, 0, numLock, 0);
    zwp_virtual_keyboard_v1_modifiers(keyboard_, 0, 0, 0, 0);
    return Roundtrip();
}

DriverResult KeyDriverWayland::AddKeyboard() {
    if (DriverResult r = Connect(); !r.ok)
        return r;
    if (keyboard_)
        return DriverResult::Ok();
    if (DriverResult r = Roundtrip(); !r.ok)
        return r;
    const bool seatHadKeyboard = (seatCapabilities_ & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
    keyboard_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager_, seat_);
    if (DriverResult r = Roundtrip(); !r.ok)
        return r;
    return seatHadKeyboard ? DriverResult::Ok() : WaitForSeatKeyboard();
}

DriverResult KeyDriverWayland::BeginRun(const std::u32string& chars) {
    EndRun(0);
    if (DriverResult r = AddKeyboard(); !r.ok)
        return r;
    runChars_ = chars;
    typedChars_.clear();
    keysSinceRoundtrip_ = 0;
    std::optional<VirtualKeymap> prepared = std::exchange(prepared_, std::nullopt);
    if (prepared && preparedChars_ == chars) {
        keymap_ = std::move(prepared);
        return DriverResult::Ok();
    }
    if (DriverResult r = Upload(ChooseKeymapChars({}, runChars_, {}, options_.keymapCapacity)); !r.ok)
        return r;
    return Roundtrip();
}

// Keys sent before a client has taken up the seat's new keyboard are lost to it; clients do so as soon as
// they see the seat's keyboard appear, so that is waited for, then a short while for them.
DriverResult KeyDriverWayland::WaitForSeatKeyboard() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.newKeyboardSettleMs);
    while (!(seatCapabilities_ & WL_SEAT_CAPABILITY_KEYBOARD) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (DriverResult r = Roundtrip(); !r.ok)
            return r;
    }
    std::this_thread::sleep_until(deadline);
    return Roundtrip();
}

DriverResult KeyDriverWayland::Upload(const std::u32string& chars) {
    std::string error;
    std::optional<VirtualKeymap> keymap = builder_.Build(chars, error);
    if (!keymap)
        return DriverResult::Failed("Nothing was typed: " + error);
    const int fd = KeymapFile(keymap->text);
    if (fd < 0)
        return DriverResult::Failed(std::string("Nothing was typed: the keymap could not be written (") +
                                    std::strerror(errno) + ").");
    // The request carries a duplicate of fd; ours can go at once.
    zwp_virtual_keyboard_v1_keymap(keyboard_, kKeymapFormatXkbV1, fd, std::uint32_t(keymap->text.size() + 1));
    close(fd);
    zwp_virtual_keyboard_v1_modifiers(keyboard_, 0, 0, 0, 0);
    keymap_ = std::move(keymap);
    return Flush();
}

// The characters of the keys ahead, from `from` on, as far as one keymap holds them.
std::u32string KeyDriverWayland::CharactersAhead(const KeyActions& actions, std::size_t from) const {
    std::u32string out;
    for (std::size_t i = from; i < actions.size(); ++i) {
        const KeyAction& a = actions[i];
        if (a.kind != KeyAction::Kind::Character || out.find(a.codePoint) != std::u32string::npos)
            continue;
        if (out.size() >= options_.keymapCapacity)
            break;
        out += a.codePoint;
    }
    return out;
}

// The compositor takes requests in the order we send them and hands the keymap and the keys to the target
// in that order too, so the keys before the swap are read with the old keymap and those after it with the
// new one. The round trip makes sure the compositor took the keymap before any key goes out on it; the
// batches and their pauses go on as they were.
DriverResult KeyDriverWayland::SwapKeymap(const KeyActions& actions, std::size_t from) {
    const std::u32string need = CharactersAhead(actions, from);
    runChars_ = Merge(runChars_, need);
    if (DriverResult r = Upload(ChooseKeymapChars(need, runChars_, typedChars_, options_.keymapCapacity)); !r.ok)
        return r;
    return Roundtrip();
}

DriverResult KeyDriverWayland::Type(const KeyActions& actions, const std::atomic<bool>& cancel) {
    if (!keymap_) {
        if (DriverResult r = BeginRun(DistinctCharacters(actions)); !r.ok)
            return r;
    }
    for (std::size_t i = 0; i < actions.size(); ++i) {
        if (cancel)
            break;
        if (ownFocus_ && ownFocus_->window.load() != 0)
            return DriverResult::Failed("Typing stopped: this tool's own window became active.");
        const KeyAction& a = actions[i];
        std::uint32_t key = keymap_->tabKey;
        if (a.kind == KeyAction::Kind::Return)
            key = keymap_->returnKey;
        else if (a.kind == KeyAction::Kind::Character) {
            if (!keymap_->Has(a.codePoint)) {
                if (DriverResult r = SwapKeymap(actions, i); !r.ok)
                    return r;
            }
            key = keymap_->key.at(a.codePoint);
            if (typedChars_.find(a.codePoint) == std::u32string::npos)
                typedChars_ += a.codePoint;
        }
        if (DriverResult r = Press(key); !r.ok)
            return r;
        if (++keysSinceRoundtrip_ >= options_.batchSize) {
            keysSinceRoundtrip_ = 0;
            if (DriverResult r = Roundtrip(); !r.ok)
                return r;
            std::this_thread::sleep_for(std::chrono::microseconds(options_.batchPauseUs));
        }
    }
    keysSinceRoundtrip_ = 0;
    return Roundtrip();
}

// Press and release; they go out with the batch, whose round trip sends them.
DriverResult KeyDriverWayland::Press(std::uint32_t key) {
    const std::uint32_t time = Now();
    zwp_virtual_keyboard_v1_key(keyboard_, time, key, WL_KEYBOARD_KEY_STATE_PRESSED);
    zwp_virtual_keyboard_v1_key(keyboard_, time, key, WL_KEYBOARD_KEY_STATE_RELEASED);
    return DriverResult::Ok();
}

DriverResult KeyDriverWayland::Flush() {
    for (;;) {
        if (wl_display_flush(display_) >= 0)
            return DriverResult::Ok();
        if (errno != EAGAIN)
            return Broken();
        // The compositor is behind on reading us: wait until it takes more.
        pollfd p{wl_display_get_fd(display_), POLLOUT, 0};
        if (poll(&p, 1, kFlushWaitMs) <= 0)
            return DriverResult::Failed("Typing stopped: the Wayland compositor (" + Compositor() +
                                        ") stopped taking keys.");
    }
}

DriverResult KeyDriverWayland::Roundtrip() {
    if (wl_display_roundtrip(display_) < 0)
        return Broken();
    return DriverResult::Ok();
}

// There is nothing to restore: the compositor hands the target our keys with our keymap before anything that
// follows, and the user's keyboard never had its keymap changed. Ours stays on the seat, idle, for the next
// run; the user's next key makes the user's keyboard the seat's again.
void KeyDriverWayland::EndRun(int) {
    if (!keymap_)
        return;
    keymap_.reset();
    if (display_)
        wl_display_roundtrip(display_);
}

WindowId KeyDriverWayland::FocusedWindow() {
    return ownFocus_ ? ownFocus_->window.load() : 0;
}

// The only windows this driver ever reports are the tool's own.
bool KeyDriverWayland::OwnedByThisProcess(WindowId window) {
    return window != 0;
}

std::uint32_t KeyDriverWayland::Now() const {
    const auto elapsed = std::chrono::steady_clock::now() - start_;
    return std::uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

} // namespace quenlo
