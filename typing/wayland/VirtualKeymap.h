#pragma once
// The keymaps that the Wayland sender uploads to its virtual keyboard. Each character gets a key of its
// own with that character's keysym on the only level, so it is typed with no modifier at all, whatever
// the user's layout, lock state or modifiers; Tab and Return sit on their usual keys. A keymap is checked
// by translating every key back through an XKB state before it is used. Also chooses which characters a
// new keymap holds when a cell needs characters the current one lacks. Knows nothing about Wayland.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

struct xkb_context;

namespace quenlo {

struct VirtualKeymap {
    std::string text;                                // the keymap in XKB text format
    std::unordered_map<char32_t, std::uint32_t> key; // character -> evdev key code
    std::uint32_t tabKey = 0;
    std::uint32_t returnKey = 0;

    bool Has(char32_t cp) const { return key.contains(cp); }
};

class VirtualKeymapBuilder {
public:
    // Characters that fit on keys below 256, the range that every client (XWayland too) can read.
    static constexpr std::size_t kCompactCapacity = 245;

    VirtualKeymapBuilder();
    ~VirtualKeymapBuilder();
    VirtualKeymapBuilder(const VirtualKeymapBuilder&) = delete;
    VirtualKeymapBuilder& operator=(const VirtualKeymapBuilder&) = delete;

    // The keysym that stands for exactly cp, or 0 when there is none.
    static std::uint32_t KeysymFor(char32_t cp);
    // A keymap holding chars (distinct, none of them Tab or a line break); beyond kCompactCapacity the
    // keys go on above 255. Fails, with the reason in error, only on a keymap that does not compile or
    // does not give back its characters.
    std::optional<VirtualKeymap> Build(const std::u32string& chars, std::string& error);

private:
    xkb_context* context_;
};

// The characters a new keymap holds: all of need (a cell's characters), then as many of the run's
// characters as fit within capacity, those not yet typed (done) first, both in the run's order.
std::u32string ChooseKeymapChars(const std::u32string& need, const std::u32string& run, const std::u32string& done,
                                 std::size_t capacity = VirtualKeymapBuilder::kCompactCapacity);

} // namespace quenlo
