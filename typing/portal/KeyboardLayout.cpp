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
    xkb_mod_mask_t locked = 0; // Caps Lock, Num Lock as the user left them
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

void OnModifiers(void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t locked,
                 std::uint32_t group) {
    static_cast<State*>(data)->group = group;
    static_cast<State*>(data)->locked = locked;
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

xkb_layout_index_t LayoutOfKey(xkb_keymap* keymap, xkb_keycode_t key, xkb_layout_index_t group) {
    const xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(keymap, key);
    return group < layouts ? group : group % layouts;
}

// For each key of the group that has keysym within reach, the lowest level that has it.
std::vector<xkb_level_index_t> LevelsOf(xkb_keymap* keymap, xkb_layout_index_t group, xkb_keysym_t keysym) {
    std::vector<xkb_level_index_t> found;
    for (xkb_keycode_t key = xkb_keymap_min_keycode(keymap); key <= xkb_keymap_max_keycode(keymap); ++key) {
        if (xkb_keymap_num_layouts_for_key(keymap, key) == 0) {
            continue;
        }
        const xkb_layout_index_t layout = LayoutOfKey(keymap, key, group);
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

namespace {

struct ModifierKey {
    xkb_keycode_t key;
    xkb_mod_mask_t mods; // what it sets while held
};

// The keys that are Shift, AltGr (ISO_Level3_Shift) or Level5 keys at their first level, in key order.
std::vector<ModifierKey> ModifierKeys(xkb_keymap* keymap, xkb_layout_index_t group) {
    constexpr xkb_keysym_t kShifts[] = {XKB_KEY_Shift_L, XKB_KEY_Shift_R, XKB_KEY_ISO_Level3_Shift,
                                        XKB_KEY_ISO_Level5_Shift};
    std::vector<ModifierKey> out;
    for (xkb_keycode_t key = xkb_keymap_min_keycode(keymap); key <= xkb_keymap_max_keycode(keymap); ++key) {
        if (xkb_keymap_num_layouts_for_key(keymap, key) == 0)
            continue;
        const xkb_keysym_t* syms = nullptr;
        if (xkb_keymap_key_get_syms_by_level(keymap, key, LayoutOfKey(keymap, key, group), 0, &syms) != 1 ||
            std::find(std::begin(kShifts), std::end(kShifts), syms[0]) == std::end(kShifts))
            continue;
        // What holding it does in this group, as the compositor's own state would have it.
        xkb_state* state = xkb_state_new(keymap);
        xkb_state_update_mask(state, 0, 0, 0, 0, 0, group);
        xkb_state_update_key(state, key, XKB_KEY_DOWN);
        const xkb_mod_mask_t mods = xkb_state_serialize_mods(state, XKB_STATE_MODS_DEPRESSED);
        xkb_state_unref(state);
        if (mods != 0)
            out.push_back({key, mods});
    }
    // Keys of a PC keyboard first (left Shift, right Shift, right Alt): keymaps also give AltGr to a
    // key code that no keyboard has (LVL3).
    std::stable_partition(out.begin(), out.end(), [](const ModifierKey& k) {
        const int code = int(k.key) - 8;
        return code == 42 || code == 54 || code == 100;
    });
    return out;
}

// Modifier keys that together set exactly mods, or none.
std::optional<std::vector<int>> CoverMods(const std::vector<ModifierKey>& keys, xkb_mod_mask_t mods) {
    std::vector<int> chosen;
    xkb_mod_mask_t covered = 0;
    for (const ModifierKey& k : keys) {
        if ((k.mods & ~mods) == 0 && (k.mods & ~covered) != 0) {
            chosen.push_back(int(k.key) - 8);
            covered |= k.mods;
        }
    }
    if (covered != mods)
        return std::nullopt;
    return chosen;
}

// The fewest modifier keys to hold so that key gives keysym, with the locked modifiers as they are: under
// Caps Lock a capital letter needs no Shift, and Shift would give the small letter. None if none do.
std::optional<std::vector<int>> HeldFor(xkb_keymap* keymap, xkb_keycode_t key, xkb_keysym_t keysym,
                                        const std::vector<ModifierKey>& keys, xkb_layout_index_t group,
                                        xkb_mod_mask_t locked) {
    std::vector<xkb_mod_mask_t> masks;
    for (const ModifierKey& k : keys) {
        if (std::find(masks.begin(), masks.end(), k.mods) == masks.end())
            masks.push_back(k.mods);
    }
    std::vector<xkb_mod_mask_t> held;
    for (unsigned subset = 0; subset < (1u << masks.size()); ++subset) {
        xkb_mod_mask_t mods = 0;
        for (std::size_t i = 0; i < masks.size(); ++i) {
            if (subset & (1u << i))
                mods |= masks[i];
        }
        if (std::find(held.begin(), held.end(), mods) == held.end())
            held.push_back(mods);
    }
    std::stable_sort(held.begin(), held.end(),
                     [](xkb_mod_mask_t a, xkb_mod_mask_t b) { return __builtin_popcount(a) < __builtin_popcount(b); });
    xkb_state* state = xkb_state_new(keymap);
    std::optional<std::vector<int>> found;
    for (const xkb_mod_mask_t mods : held) {
        xkb_state_update_mask(state, mods, 0, locked, 0, 0, group);
        if (xkb_state_key_get_one_sym(state, key) == keysym && (found = CoverMods(keys, mods)))
            break;
    }
    xkb_state_unref(state);
    return found;
}

// Whether key (an X key code) is a printable key of a PC keyboard's main block. Chromium acts on the
// key code of other keys, whatever their keysym: a character sent on them is lost there.
bool InMainBlock(xkb_keycode_t key) {
    const int code = int(key) - 8;
    return (code >= 2 && code <= 13) || (code >= 16 && code <= 27) || (code >= 30 && code <= 41) ||
           (code >= 43 && code <= 53) || code == 57 || code == 86;
}

// The first key, in key order, of the main block or (mainBlock false) off it, that has keysym at
// level within reach of the group.
std::optional<xkb_keycode_t> KeyAtLevel(xkb_keymap* keymap, xkb_layout_index_t group, xkb_keysym_t keysym,
                                        xkb_level_index_t level, bool mainBlock) {
    for (xkb_keycode_t key = xkb_keymap_min_keycode(keymap); key <= xkb_keymap_max_keycode(keymap); ++key) {
        if (InMainBlock(key) != mainBlock || xkb_keymap_num_layouts_for_key(keymap, key) == 0)
            continue;
        const xkb_layout_index_t layout = LayoutOfKey(keymap, key, group);
        if (level >= xkb_keymap_num_levels_for_key(keymap, key, layout))
            continue;
        const xkb_keysym_t* syms = nullptr;
        const int n = xkb_keymap_key_get_syms_by_level(keymap, key, layout, level, &syms);
        if (std::find(syms, syms + n, keysym) != syms + n)
            return key;
    }
    return std::nullopt;
}

} // namespace

std::optional<KeyStroke> KeyboardLayout::Stroke(char32_t cp) const {
    return StrokeFor(state_->keymap, state_->group, state_->locked, cp);
}

std::optional<KeyStroke> StrokeFor(xkb_keymap* keymap, std::uint32_t group, std::uint32_t locked, char32_t cp) {
    const xkb_keysym_t keysym = xkb_utf32_to_keysym(cp);
    if (!keymap || keysym == XKB_KEY_NoSymbol)
        return std::nullopt;
    const std::vector<ModifierKey> modifierKeys = ModifierKeys(keymap, group);
    // Keys of the main block first, at any level: the keymap can have the character unshifted on a
    // media key too ('$' on KEY_DOLLAR), which not every program takes.
    for (const bool mainBlock : {true, false}) {
        for (xkb_level_index_t level = 0; level < kReachableLevels; ++level) {
            const std::optional<xkb_keycode_t> key = KeyAtLevel(keymap, group, keysym, level, mainBlock);
            if (!key)
                continue;
            if (std::optional<std::vector<int>> modifiers = HeldFor(keymap, *key, keysym, modifierKeys, group, locked))
                return KeyStroke{int(*key) - 8, std::move(*modifiers)};
        }
    }
    return std::nullopt;
}

std::string KeyboardLayout::GroupName() const {
    if (!state_->keymap || state_->group >= xkb_keymap_num_layouts(state_->keymap))
        return {};
    const char* name = xkb_keymap_layout_get_name(state_->keymap, state_->group);
    return name ? name : "";
}

} // namespace quenlo
