#pragma once
// The texts of the entry list, kept compactly: one UTF-8 buffer and one end offset per entry, so a
// million entries cost a few bytes each instead of a string object apiece. Filled on a worker thread,
// then handed to the list box whole.

#include <QString>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quenlo {

class EntryTexts {
public:
    void Append(std::string_view utf8);
    void Append(const QString& text);
    std::size_t Count() const { return ends_.size(); }
    bool Empty() const { return ends_.empty(); }
    std::string_view View(std::size_t index) const;
    QString At(std::size_t index) const;
    void Clear();
    std::size_t MemoryBytes() const { return bytes_.capacity() + ends_.capacity() * sizeof(std::uint64_t); }

private:
    std::string bytes_;
    std::vector<std::uint64_t> ends_;
};

} // namespace quenlo
