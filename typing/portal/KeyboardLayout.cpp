#include "typing/portal/KeyboardLayout.h"

#include <QGuiApplication>
#include <algorithm>
#include <cstring>
#include <qpa/qplatformnativeinterface.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

namespace quenlo {

struct KeyboardLayout::State {
    wl_display* display = nullptr;
    wl_event_queue* queue = nullptr;
    wl_display* wrapper = nullptr;
    wl_registry* registry = nullptr;
    wl_seat* seat = nullptr;
    wl_keyboard* keyboard = nullptr;
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_keymap* keymap = nullptr;
    xkb_layout_index_t group = 0;
};

namespace {

using State = KeyboardLayout::State;

// Levels 1 to 4: plain, Shift, AltGr and Shift+AltGr, what the compositors add to a keysym themselves.
constexpr xkb_level_index_t kReachableLevels = 4;

void OnKeymap(void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd, std::uint32_t size) {
    auto* state = static_cast<State*>(data);
    if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
        void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (text != MAP_FAILED) {
            xkb_keymap* keymap = xkb_keymap_new_from_buffer(state->context, static_cast<const char*>(text),
                                                            strnlen(static_cast<const char*>(text), size),
                                                            XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
            munmap(text, size);
            if (keymap) {
                xkb_keymap_unref(state->keymap);
                state->keymap = keymap;
            }
        }
    }
    close(fd);
}

void OnEnter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}
void OnLeave(void*, wl_keyboard*, std::uint32_t, wl_surface*) {}
void OnKey(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}

void OnModifiers(void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                 std::uint32_t group) {
    static_cast<State*>(data)->group = group;
}

void OnRepeatInfo(void*, wl_keyboard*, std::int32_t, std::int32_t) {}

const wl_keyboard_listener kKeyboardListener = {OnKeymap, OnEnter, OnLeave, OnKey, OnModifiers, OnRepeatInfo};

void OnCapabilities(void* data, wl_seat* seat, std::uint32_t capabilities) {
    auto* state = static_cast<State*>(data);
    const bool has = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
    if (has && !state->keyboard) {
        state->keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(state->keyboard, &kKeyboardListener, state);
    } else if (!has && state->keyboard) {
        wl_keyboard_destroy(state->keyboard);
        state->keyboard = nullptr;
        xkb_keymap_unref(state->keymap);
        state->keymap = nullptr;
    }
}

void OnSeatName(void*, wl_seat*, const char*) {}

const wl_seat_listener kSeatListener = {OnCapabilities, OnSeatName};

void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
    auto* state = static_cast<State*>(data);
    if (state->seat || std::strcmp(interface, wl_seat_interface.name) != 0)
        return;
    state->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, 5u)));
    wl_seat_add_listener(state->seat, &kSeatListener, state);
}

void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

wl_display* QtDisplay() {
    if (!qGuiApp || !QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return nullptr;
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    return native ? static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display")) : nullptr;
}

// For each key of the group that has keysym within reach, the lowest level that has it.
std::vector<xkb_level_index_t> LevelsOf(xkb_keymap* keymap, xkb_layout_index_t group, xkb_keysym_t keysym) {
    std::vector<xkb_level_index_t> found;
    for (xkb_keycode_t key = xkb_keymap_min_keycode(keymap); key <= xkb_keymap_max_keycode(keymap); ++key) {
        const xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(keymap, key);
        if (layouts == 0) {
            continue;
        }
        const xkb_layout_index_t layout = group < layouts ? group : group % layouts;
        const xkb_level_index_t levels = std::min(xkb_keymap_num_levels_for_key(keymap, key, layout), kReachableLevels);
        for (xkb_level_index_t level = 0; level < levels; ++level) {
            const xkb_keysym_t* syms = nullptr;
            const int n = xkb_keymap_key_get_syms_by_level(keymap, key, layout, level, &syms);
            if (std::find(syms, syms + n, keysym) != syms + n) {
                found.push_back(level);
                break;
            }
        }
    }
    return found;
}

bool HasKeysym(xkb_keymap* keymap, xkb_layout_index_t group, xkb_keysym_t keysym) {
    return !LevelsOf(keymap, group, keysym).empty();
}

// Whether the group has keysym unshifted on every key that has it at all, so that the compositor
// presses no modifier for it whichever of those keys it picks.
bool HasKeysymUnshiftedOnly(xkb_keymap* keymap, xkb_layout_index_t group, xkb_keysym_t keysym) {
    const std::vector<xkb_level_index_t> levels = LevelsOf(keymap, group, keysym);
    return !levels.empty() && std::all_of(levels.begin(), levels.end(), [](auto level) { return level == 0; });
}

} // namespace

KeyboardLayout::KeyboardLayout() : KeyboardLayout(QtDisplay()) {}

KeyboardLayout::KeyboardLayout(wl_display* display) : state_(std::make_unique<State>()) {
    if (!display)
        return;
    state_->display = display;
    state_->queue = wl_display_create_queue(display);
    state_->wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(state_->wrapper), state_->queue);
    state_->registry = wl_display_get_registry(state_->wrapper);
    wl_registry_add_listener(state_->registry, &kRegistryListener, state_.get());
    // The registry, the seat's capabilities, then the keymap (and the group where our window has the focus).
    for (int i = 0; i < 3; ++i)
        wl_display_roundtrip_queue(display, state_->queue);
}

KeyboardLayout::~KeyboardLayout() {
    if (state_->keyboard)
        wl_keyboard_destroy(state_->keyboard);
    if (state_->seat)
        wl_seat_destroy(state_->seat);
    if (state_->registry)
        wl_registry_destroy(state_->registry);
    if (state_->wrapper)
        wl_proxy_wrapper_destroy(state_->wrapper);
    if (state_->queue)
        wl_event_queue_destroy(state_->queue);
    xkb_keymap_unref(state_->keymap);
    xkb_context_unref(state_->context);
}

void KeyboardLayout::Update() {
    if (state_->display)
        wl_display_roundtrip_queue(state_->display, state_->queue);
}

bool KeyboardLayout::Known() const {
    return state_->keymap != nullptr;
}

namespace {

using KeysymTest = bool (*)(xkb_keymap*, xkb_layout_index_t, xkb_keysym_t);

// The characters of chars whose keysym fails test on the group; all of them without a keymap.
std::u32string Failing(const std::u32string& chars, xkb_keymap* keymap, xkb_layout_index_t group, KeysymTest test) {
    if (!keymap) {
        return chars;
    }
    std::u32string out;
    for (char32_t cp : chars) {
        const xkb_keysym_t keysym = xkb_utf32_to_keysym(cp);
        if (keysym == XKB_KEY_NoSymbol || !test(keymap, group, keysym)) {
            out += cp;
        }
    }
    return out;
}

} // namespace

std::u32string KeyboardLayout::Untypable(const std::u32string& chars) const {
    return Failing(chars, state_->keymap, state_->group, HasKeysym);
}

std::u32string KeyboardLayout::NeedModifiers(const std::u32string& chars) const {
    return Failing(chars, state_->keymap, state_->group, HasKeysymUnshiftedOnly);
}

std::string KeyboardLayout::GroupName() const {
    if (!state_->keymap || state_->group >= xkb_keymap_num_layouts(state_->keymap))
        return {};
    const char* name = xkb_keymap_layout_get_name(state_->keymap, state_->group);
    return name ? name : "";
}

} // namespace quenlo
