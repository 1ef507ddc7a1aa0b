#pragma once
// The keymaps that the Wayland sender uploads to its virtual keyboard. Each character gets a key of its
// own with that character's keysym on the only level, so it is typed with no modifier at all, whatever
// the user's layout, lock state or modifiers; Tab and Return sit on their usual keys. Characters go only
// on the codes of the printable keys of the main block (the number row, the letter rows with their
// punctuation, the 102nd key): some programs (Chromium and all that embed it) act on a key's code before
// its keysym, so a character on Escape, BackSpace or F5 would be lost, delete or reload the page, and one
// on a code that a PC keyboard lacks would be dropped. A keymap is checked by translating every key back
// through an XKB state before it is used. Also chooses which characters a new keymap holds when the keys
// ahead need characters the current one lacks. Knows nothing about Wayland.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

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
    // Characters one keymap holds: one on each printable key of the main block.
    static constexpr std::size_t kCapacity = 48;

    VirtualKeymapBuilder();
    ~VirtualKeymapBuilder();
    VirtualKeymapBuilder(const VirtualKeymapBuilder&) = delete;
    VirtualKeymapBuilder& operator=(const VirtualKeymapBuilder&) = delete;

    // The keysym that stands for exactly cp, or 0 when there is none.
    static std::uint32_t KeysymFor(char32_t cp);
    // The evdev codes that characters go on, in the order they are handed out.
    static const std::vector<std::uint32_t>& CharacterKeys();
    // A keymap holding chars (distinct, none of them Tab or a line break, at most kCapacity). Fails, with
    // the reason in error, on too many characters or a keymap that does not compile or does not give back
    // its characters.
    std::optional<VirtualKeymap> Build(const std::u32string& chars, std::string& error);

private:
    xkb_context* context_;
};

// The characters a new keymap holds: all of need (those of the keys ahead, at most capacity), then as
// many of the run's characters as fit within capacity, those not yet typed (done) first, both in the
// run's order.
std::u32string ChooseKeymapChars(const std::u32string& need, const std::u32string& run, const std::u32string& done,
                                 std::size_t capacity = VirtualKeymapBuilder::kCapacity);

} // namespace quenlo
