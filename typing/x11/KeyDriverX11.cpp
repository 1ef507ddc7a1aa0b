#include "typing/x11/KeyDriverX11.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>
// xcb's XKB header names a member "explicit".
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>

namespace quenlo {

namespace {

using Clock = std::chrono::steady_clock;

// Pings of ours carry this in data.l[3], so that the window manager's own pings are not mistaken for them.
constexpr long kPingMagic = 0x514e4c4f;

std::atomic<int> lastXError{0};

// Windows can vanish between two requests (a window closed while we look at it); such errors are expected
// and each caller checks the reply it needs. The default handler would end the program instead.
int RecordXError(Display*, XErrorEvent* event) {
    lastXError = event->error_code;
    return 0;
}

void PrepareXlib() {
    static std::once_flag once;
    std::call_once(once, [] {
        XInitThreads();
        XSetErrorHandler(RecordXError);
    });
}

std::string ModifierNames(unsigned mask) {
    static const char* const names[] = {"Shift", "Caps Lock", "Ctrl", "Alt", "Num Lock", "Mod3", "Super", "AltGr"};
    std::string out;
    for (int bit = 0; bit < 8; ++bit) {
        if (mask & (1u << bit)) {
            if (!out.empty())
                out += ", ";
            out += names[bit];
        }
    }
    return out.empty() ? "a group switch" : out;
}

std::string CodePointText(char32_t cp) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", unsigned(cp));
    return buf;
}

char32_t CodePointOfAction(const KeyAction& a) {
    switch (a.kind) {
    case KeyAction::Kind::Tab:
        return U'\t';
    case KeyAction::Kind::Return:
        return U'\r';
    case KeyAction::Kind::Character:
        break;
    }
    return a.codePoint;
}

void SleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// A toolkit rereads the whole keymap on every XKB MapNotify and NewKeyboardNotify, on its window thread;
// under a server busy with our keys that takes several milliseconds each time. Our writes of the spare
// keycodes cause the first; the first key of a run after keys of another keyboard can cause the second
// (the core keyboard takes over the XTEST device's keymap). So the window thread's connection hears of
// neither while a run lasts. The spare keycodes give no key of the layout and the run puts them back,
// so what the toolkit knows of the keymap stays right; a layout the user chose meanwhile is announced
// to it once the run has ended.
constexpr std::uint16_t kKeymapNotices = XCB_XKB_EVENT_TYPE_MAP_NOTIFY | XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY;
constexpr std::uint16_t kEveryMapPart = 0xff;

// Checked, so that the server has stopped (or resumed) the notices before our next request reaches it.
void SelectKeymapNotices(xcb_connection_t* window, bool on) {
    if (!window)
        return;
    const xcb_void_cookie_t cookie =
        xcb_xkb_select_events_checked(window, XCB_XKB_ID_USE_CORE_KBD, kKeymapNotices, on ? 0 : kKeymapNotices,
                                      on ? kKeymapNotices : 0, kEveryMapPart, on ? kEveryMapPart : 0, nullptr);
    std::free(xcb_request_check(window, cookie));
}

std::string KeymapText(xkb_keymap* keymap) {
    std::string text;
    if (char* raw = keymap ? xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1) : nullptr) {
        text = raw;
        std::free(raw);
    }
    return text;
}

} // namespace

KeyDriverX11::KeyDriverX11(KeyDriverX11Options options) : options_(options) {}

KeyDriverX11::~KeyDriverX11() {
    if (runActive_)
        EndRun(0);
    planner_.reset();
    if (keymap_)
        xkb_keymap_unref(keymap_);
    if (context_)
        xkb_context_unref(context_);
    if (display_)
        XCloseDisplay(display_);
}

DriverResult KeyDriverX11::Connect() {
    if (display_)
        return DriverResult::Ok();
    PrepareXlib();
    display_ = XOpenDisplay(nullptr);
    if (!display_) {
        const char* name = std::getenv("DISPLAY");
        return DriverResult::Failed(std::string("Cannot connect to the X display \"") + (name ? name : "") +
                                    "\", so nothing can be typed.");
    }
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display_, &event, &error, &major, &minor))
        return DriverResult::Failed("The X server offers no XTEST extension, which typing needs.");
    xcb_connection_t* connection = XGetXCBConnection(display_);
    if (!xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr))
        return DriverResult::Failed("The X server offers no XKEYBOARD extension, which typing needs.");
    deviceId_ = xkb_x11_get_core_keyboard_device_id(connection);
    context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    atomWmProtocols_ = XInternAtom(display_, "WM_PROTOCOLS", False);
    atomPing_ = XInternAtom(display_, "_NET_WM_PING", False);
    atomActive_ = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
    atomPid_ = XInternAtom(display_, "_NET_WM_PID", False);
    atomWmState_ = XInternAtom(display_, "WM_STATE", False);
    if (deviceId_ < 0 || !context_)
        return DriverResult::Failed("The keyboard of the X server cannot be read.");
    return DriverResult::Ok();
}

DriverResult KeyDriverX11::Available() {
    return Connect();
}

DriverResult KeyDriverX11::LoadKeymap() {
    XkbStateRec state{};
    XkbGetState(display_, XkbUseCoreKbd, &state);
    xkb_keymap* keymap =
        xkb_x11_keymap_new_from_device(context_, XGetXCBConnection(display_), deviceId_, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap)
        return DriverResult::Failed("The keyboard layout of the X server cannot be read.");
    planner_.reset();
    if (keymap_)
        xkb_keymap_unref(keymap_);
    keymap_ = keymap;
    currentGroup_ = state.group;
    planner_ = std::make_unique<KeymapPlanner>(keymap_, state.locked_mods & ~LockMask, state.group);
    return DriverResult::Ok();
}

std::optional<KeyChoice> KeyDriverX11::LayoutChoice(char32_t cp) const {
    std::optional<KeyChoice> choice = planner_->Find(cp);
    // Our own spare keycodes show up in the keymap too, but they are not the layout's.
    if (choice && std::find(sparePool_.begin(), sparePool_.end(), choice->keycode) != sparePool_.end())
        return std::nullopt;
    return choice;
}

std::u32string KeyDriverX11::Untypable(const std::u32string& chars) {
    if (!Connect().ok || !LoadKeymap().ok)
        return chars;
    std::u32string out;
    const bool haveSpares = !planner_->SpareKeycodes().empty();
    for (char32_t cp : chars) {
        if (!IsTypableCodePoint(cp) || (!planner_->Find(cp) && !haveSpares))
            out += cp;
    }
    return out;
}

DriverResult KeyDriverX11::BeginRun(const std::u32string& chars) {
    if (DriverResult r = Connect(); !r.ok)
        return r;
    if (runActive_)
        EndRun(0);
    SelectKeymapNotices(options_.windowConnection, false);
    // Targets answer pings on the root window, with either of these masks depending on the toolkit.
    XSelectInput(display_, DefaultRootWindow(display_), StructureNotifyMask | SubstructureNotifyMask);
    XkbStateRec state{};
    XkbGetState(display_, XkbUseCoreKbd, &state);
    savedGroup_ = lockedGroup_ = state.locked_group;
    capsReleased_ = false;
    ReleaseCapsLock(state.locked_mods);
    runActive_ = true;
    if (DriverResult r = LoadKeymap(); !r.ok)
        return r;
    keymapAtStart_ = KeymapText(keymap_);
    sparePool_ = planner_->SpareKeycodes();
    LimitSparePool();
    target_ = CurrentTarget();
    pingsInFlight_.clear();
    keysSincePing_ = 0;
    KeyActions all;
    for (char32_t cp : chars)
        all.push_back(KeyAction::Char(cp));
    return EnsureSpares(all, 0);
}

// Keycodes beyond the capacity stay out of the pool; those in use come first, so none of them is dropped.
void KeyDriverX11::LimitSparePool() {
    const auto capacity = static_cast<std::size_t>(options_.spareCapacity);
    if (capacity == 0 || sparePool_.size() <= capacity)
        return;
    std::stable_partition(sparePool_.begin(), sparePool_.end(),
                          [&](std::uint32_t kc) { return spareUse_.contains(kc); });
    sparePool_.resize(std::max(capacity, spareUse_.size()));
}

// The layout may have changed since the last sequence (the user switched it): plan on the keymap as it is
// now and forget spare keycodes that a new keymap has taken over.
DriverResult KeyDriverX11::RefreshPlan() {
    if (DriverResult r = LoadKeymap(); !r.ok)
        return r;
    for (auto it = spareUse_.begin(); it != spareUse_.end();) {
        if (planner_->Verify(it->first, lockedGroup_, 0, it->second)) {
            ++it;
            continue;
        }
        spareOf_.erase(it->second);
        sparePool_.erase(std::remove(sparePool_.begin(), sparePool_.end(), it->first), sparePool_.end());
        touched_.erase(it->first); // no longer ours to restore
        it = spareUse_.erase(it);
    }
    for (std::uint32_t kc : planner_->SpareKeycodes()) {
        if (std::find(sparePool_.begin(), sparePool_.end(), kc) == sparePool_.end())
            sparePool_.push_back(kc);
    }
    LimitSparePool();
    return DriverResult::Ok();
}

DriverResult KeyDriverX11::Type(const KeyActions& actions, const std::atomic<bool>& cancel) {
    cancel_ = &cancel;
    const DriverResult r = TypeSequence(actions, cancel);
    cancel_ = nullptr;
    return r;
}

DriverResult KeyDriverX11::TypeSequence(const KeyActions& actions, const std::atomic<bool>& cancel) {
    if (!runActive_) {
        if (DriverResult r = BeginRun(DistinctCharacters(actions)); !r.ok)
            return r;
    } else if (DriverResult r = RefreshPlan(); !r.ok) {
        return r;
    }
    target_ = CurrentTarget();
    for (const KeyAction& a : actions) {
        const char32_t cp = CodePointOfAction(a);
        if (!LayoutChoice(cp) && (a.kind != KeyAction::Kind::Character || sparePool_.empty()))
            return DriverResult::Failed("Nothing was typed: " + CodePointText(cp) +
                                        " has no key on this keyboard and no free keycode is left for it.");
    }
    if (DriverResult r = EnsureSpares(actions, 0); !r.ok)
        return r;
    for (size_t i = 0; i < actions.size() && !cancel; ++i) {
        if (DriverResult r = WaitForReleasedModifiers(cancel); !r.ok)
            return r;
        if (cancel)
            break;
        if (DriverResult r = TypeOne(actions, i); !r.ok)
            return r;
        Pace();
    }
    if (lockedGroup_ != savedGroup_) {
        XkbLockGroup(display_, XkbUseCoreKbd, savedGroup_);
        lockedGroup_ = savedGroup_;
    }
    // Report the sequence as sent once the target has read it, where the target can tell us.
    XSync(display_, False);
    if (target_.answersPing) {
        Ping();
        WaitForPong(pingsInFlight_.back(), options_.pongWaitMs);
        pingsInFlight_.clear();
        keysSincePing_ = 0;
    }
    return DriverResult::Ok();
}

void KeyDriverX11::Pace() {
    if (!target_.answersPing) {
        XFlush(display_);
        std::this_thread::sleep_for(std::chrono::microseconds(options_.noPingCharDelayUs));
        return;
    }
    if (++keysSincePing_ < options_.chunkSize)
        return;
    keysSincePing_ = 0;
    Ping();
    // Keep at most one chunk ahead of what the target has read.
    while (pingsInFlight_.size() > 1) {
        const std::uint64_t serial = pingsInFlight_.front();
        pingsInFlight_.pop_front();
        WaitForPong(serial, options_.pongWaitMs);
    }
}

DriverResult KeyDriverX11::TypeOne(const KeyActions& actions, size_t index) {
    const KeyAction& a = actions[index];
    const char32_t cp = CodePointOfAction(a);
    std::optional<KeyChoice> choice = LayoutChoice(cp);
    if (!choice) {
        auto spare = spareOf_.find(cp);
        if (spare == spareOf_.end()) {
            if (DriverResult r = EnsureSpares(actions, index); !r.ok)
                return r;
            spare = spareOf_.find(cp);
        }
        if (spare == spareOf_.end())
            return DriverResult::Failed("Typing stopped: no keycode could be set up for " + CodePointText(cp) + ".");
        choice = KeyChoice{spare->second, lockedGroup_, 0, {}};
    }
    PressChoice(*choice);
    return DriverResult::Ok();
}

void KeyDriverX11::PressChoice(const KeyChoice& c) {
    if (c.group != lockedGroup_) {
        XkbLockGroup(display_, XkbUseCoreKbd, c.group);
        lockedGroup_ = c.group;
    }
    for (std::uint32_t key : c.modifierKeys)
        XTestFakeKeyEvent(display_, key, True, CurrentTime);
    XTestFakeKeyEvent(display_, c.keycode, True, CurrentTime);
    XTestFakeKeyEvent(display_, c.keycode, False, CurrentTime);
    for (auto key = c.modifierKeys.rbegin(); key != c.modifierKeys.rend(); ++key)
        XTestFakeKeyEvent(display_, *key, False, CurrentTime);
    XFlush(display_);
}

// Gives each character from index `from` on that no key of the layout types a spare keycode, as many
// distinct ones as the spare keycodes hold. A keycode is only taken from another character after the
// target has read every key sent so far, so no key in flight changes its meaning.
DriverResult KeyDriverX11::EnsureSpares(const KeyActions& actions, size_t from) {
    std::u32string upcoming;
    for (size_t i = from; i < actions.size() && upcoming.size() < sparePool_.size(); ++i) {
        const KeyAction& a = actions[i];
        if (a.kind == KeyAction::Kind::Character && !LayoutChoice(a.codePoint) &&
            upcoming.find(a.codePoint) == std::u32string::npos)
            upcoming += a.codePoint;
    }
    std::u32string missing;
    for (char32_t cp : upcoming) {
        if (!spareOf_.contains(cp))
            missing += cp;
    }
    if (missing.empty())
        return DriverResult::Ok();
    if (missing.size() > sparePool_.size() - spareUse_.size()) {
        Barrier(options_.pongWaitMs);
        for (auto it = spareUse_.begin(); it != spareUse_.end();) {
            if (upcoming.find(it->second) != std::u32string::npos) {
                ++it;
                continue;
            }
            spareOf_.erase(it->second);
            it = spareUse_.erase(it);
        }
    }
    return MapSpares(missing);
}

DriverResult KeyDriverX11::MapSpares(const std::u32string& chars) {
    std::vector<std::pair<std::uint32_t, char32_t>> mapped;
    std::set<std::uint32_t> changed;
    auto pool = sparePool_.begin();
    for (char32_t cp : chars) {
        while (pool != sparePool_.end() && spareUse_.contains(*pool))
            ++pool;
        if (pool == sparePool_.end())
            break;
        spareUse_[*pool] = cp;
        spareOf_[cp] = *pool;
        touched_.insert(*pool);
        changed.insert(*pool);
        mapped.emplace_back(*pool, cp);
    }
    WriteSpareKeys(changed);
    XSync(display_, False);
    if (DriverResult r = LoadKeymap(); !r.ok)
        return r;
    for (const auto& [keycode, cp] : mapped) {
        if (!planner_->Verify(keycode, lockedGroup_, 0, cp))
            return DriverResult::Failed("Typing stopped: the X server did not take the key set up for " +
                                        CodePointText(cp) + ".");
    }
    // The target hears of the new mapping before the next key, but may take it in after that key: Chromium
    // typed the first key after a remapping of many keycodes as the keycode's old character. Its next key
    // waits until the target has read past the change.
    if (!mapped.empty())
        Barrier(options_.pongWaitMs);
    return DriverResult::Ok();
}

// Every change of the mapping makes each client, the window manager too, reread the whole keyboard, so
// all spare keycodes are rewritten in one XKB request over their range; the layout's own keys inside the
// range are sent back as they are.
void KeyDriverX11::WriteSpareKeys(const std::set<std::uint32_t>& keycodes) {
    if (keycodes.empty())
        return;
    XkbDescPtr xkb = XkbGetMap(display_, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
    if (!xkb)
        return;
    XkbMapChangesRec changes{};
    int oneLevel[XkbNumKbdGroups] = {XkbOneLevelIndex};
    for (std::uint32_t keycode : keycodes) {
        const auto use = spareUse_.find(keycode);
        if (use == spareUse_.end()) {
            XkbChangeTypesOfKey(xkb, int(keycode), 0, XkbAllGroupsMask, oneLevel, &changes);
            continue;
        }
        XkbChangeTypesOfKey(xkb, int(keycode), 1, XkbGroup1Mask, oneLevel, &changes);
        if (KeySym* syms = XkbResizeKeySyms(xkb, int(keycode), 1))
            syms[0] = xkb_utf32_to_keysym(use->second);
    }
    changes.changed = XkbKeySymsMask;
    changes.first_key_sym = KeyCode(*keycodes.begin());
    changes.num_key_syms = static_cast<unsigned char>(*keycodes.rbegin() - *keycodes.begin() + 1);
    XkbChangeMap(display_, xkb, &changes);
    XkbFreeKeyboard(xkb, 0, True);
}

// Rewrites one key as it stands: every client that listens, the window thread's toolkit too, rereads the
// keymap.
void KeyDriverX11::AnnounceKeymap() {
    XkbDescPtr xkb = XkbGetMap(display_, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
    if (!xkb)
        return;
    XkbMapChangesRec changes{};
    changes.changed = XkbKeySymsMask;
    changes.first_key_sym = xkb->min_key_code;
    changes.num_key_syms = 1;
    XkbChangeMap(display_, xkb, &changes);
    XkbFreeKeyboard(xkb, 0, True);
    XSync(display_, False);
}

DriverResult KeyDriverX11::WaitForReleasedModifiers(const std::atomic<bool>& cancel) {
    const auto start = Clock::now();
    for (;;) {
        XkbStateRec state{};
        XkbGetState(display_, XkbUseCoreKbd, &state);
        const unsigned held = state.base_mods | state.latched_mods;
        if (held == 0 && state.base_group == 0 && state.latched_group == 0) {
            ReleaseCapsLock(state.locked_mods);
            return DriverResult::Ok();
        }
        if (cancel)
            return DriverResult::Ok();
        if (Clock::now() - start > std::chrono::milliseconds(options_.modifierWaitMs))
            return DriverResult::Failed("Typing stopped: " + ModifierNames(held) + " stayed held down for " +
                                        std::to_string(options_.modifierWaitMs / 1000) +
                                        " seconds. Release the key and type the row again.");
        SleepMs(10);
    }
}

// Caps Lock would change the case of what follows, also when the user turns it on during the run; the
// end of the run sets it again, as the user left it.
void KeyDriverX11::ReleaseCapsLock(unsigned lockedMods) {
    if (lockedMods & LockMask) {
        XkbLockModifiers(display_, XkbUseCoreKbd, LockMask, 0);
        capsReleased_ = true;
    }
}

KeyDriverX11::Target KeyDriverX11::CurrentTarget() {
    Target t;
    t.window = FocusedWindow();
    if (t.window == 0)
        return t;
    Atom* protocols = nullptr;
    int count = 0;
    if (XGetWMProtocols(display_, t.window, &protocols, &count)) {
        t.answersPing = std::find(protocols, protocols + count, atomPing_) != protocols + count;
        XFree(protocols);
    }
    return t;
}

void KeyDriverX11::Ping() {
    if (!target_.answersPing)
        return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = target_.window;
    event.xclient.message_type = atomWmProtocols_;
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(atomPing_);
    event.xclient.data.l[1] = long(nextSerial_);
    event.xclient.data.l[2] = long(target_.window);
    event.xclient.data.l[3] = kPingMagic;
    XSendEvent(display_, target_.window, False, NoEventMask, &event);
    XFlush(display_);
    pingsInFlight_.push_back(nextSerial_++);
}

bool KeyDriverX11::WaitForPong(std::uint64_t serial, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        while (XPending(display_)) {
            XEvent event;
            XNextEvent(display_, &event);
            const XClientMessageEvent& m = event.xclient;
            if (event.type == ClientMessage && m.message_type == atomWmProtocols_ && Atom(m.data.l[0]) == atomPing_ &&
                m.data.l[3] == kPingMagic)
                lastPong_ = std::max<std::uint64_t>(lastPong_, std::uint64_t(m.data.l[1]));
        }
        if (lastPong_ >= serial)
            return true;
        if (cancel_ && *cancel_)
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd fd{ConnectionNumber(display_), POLLIN, 0};
        poll(&fd, 1, int(std::min<long long>(left, 10)));
    }
}

// Returns once the target has read every key sent so far, or after waitMs.
void KeyDriverX11::Barrier(int waitMs) {
    XSync(display_, False);
    if (target_.answersPing) {
        Ping();
        WaitForPong(pingsInFlight_.back(), waitMs);
        pingsInFlight_.clear();
        keysSincePing_ = 0;
    } else if (!touched_.empty()) {
        SleepMs(std::min(options_.settleMs, waitMs));
    }
}

void KeyDriverX11::EndRun(int waitMs) {
    if (!runActive_)
        return;
    Barrier(waitMs);
    spareUse_.clear();
    spareOf_.clear();
    WriteSpareKeys(touched_);
    touched_.clear();
    if (lockedGroup_ != savedGroup_)
        XkbLockGroup(display_, XkbUseCoreKbd, savedGroup_);
    if (capsReleased_)
        XkbLockModifiers(display_, XkbUseCoreKbd, LockMask, LockMask);
    capsReleased_ = false;
    XSelectInput(display_, DefaultRootWindow(display_), NoEventMask);
    XSync(display_, True);
    const bool layoutChanged = LoadKeymap().ok && KeymapText(keymap_) != keymapAtStart_;
    SelectKeymapNotices(options_.windowConnection, true);
    if (layoutChanged && options_.windowConnection)
        AnnounceKeymap();
    keymapAtStart_.clear();
    runActive_ = false;
}

bool KeyDriverX11::HasProperty(unsigned long window, unsigned long atom) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const int status =
        XGetWindowProperty(display_, window, atom, 0, 0, False, AnyPropertyType, &type, &format, &count, &after, &data);
    if (data)
        XFree(data);
    return status == Success && type != 0;
}

// The client window (the one with WM_STATE) that contains window or that window's frame contains.
unsigned long KeyDriverX11::ClientWindowOf(unsigned long window) {
    const Window root = DefaultRootWindow(display_);
    Window top = window;
    for (Window current = window; current != 0 && current != root;) {
        if (HasProperty(current, atomWmState_))
            return current;
        Window rootReturn = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display_, current, &rootReturn, &parent, &children, &count))
            return 0;
        if (children)
            XFree(children);
        top = current;
        current = parent;
    }
    // The focus is on a frame of the window manager: look for the client inside it.
    std::vector<Window> level{top};
    for (int depth = 0; depth < 4 && !level.empty(); ++depth) {
        std::vector<Window> next;
        for (Window w : level) {
            Window rootReturn = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(display_, w, &rootReturn, &parent, &children, &count))
                continue;
            for (unsigned i = 0; i < count; ++i) {
                if (HasProperty(children[i], atomWmState_)) {
                    const Window found = children[i];
                    XFree(children);
                    return found;
                }
                next.push_back(children[i]);
            }
            if (children)
                XFree(children);
        }
        level = std::move(next);
    }
    return top;
}

WindowId KeyDriverX11::FocusedWindow() {
    if (!Connect().ok)
        return 0;
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    if (focus == None || focus == PointerRoot) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        focus = 0;
        if (XGetWindowProperty(display_, DefaultRootWindow(display_), atomActive_, 0, 1, False, XA_WINDOW, &type,
                               &format, &count, &after, &data) == Success &&
            data && count == 1)
            focus = *reinterpret_cast<Window*>(data);
        if (data)
            XFree(data);
        if (focus == 0)
            return 0;
    }
    return ClientWindowOf(focus);
}

bool KeyDriverX11::OwnedByThisProcess(WindowId window) {
    if (!Connect().ok || window == 0)
        return false;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool own = false;
    if (XGetWindowProperty(display_, window, atomPid_, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data && count == 1 && format == 32)
        own = *reinterpret_cast<unsigned long*>(data) == static_cast<unsigned long>(getpid());
    if (data)
        XFree(data);
    return own;
}

} // namespace quenlo
