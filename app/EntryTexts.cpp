#include "app/EntryTexts.h"

namespace quenlo {

void EntryTexts::Append(std::string_view utf8) {
    bytes_.append(utf8);
    ends_.push_back(bytes_.size());
}

void EntryTexts::Append(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    Append(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

std::string_view EntryTexts::View(std::size_t index) const {
    const std::uint64_t begin = index == 0 ? 0 : ends_[index - 1];
    return std::string_view(bytes_).substr(begin, ends_[index] - begin);
}

QString EntryTexts::At(std::size_t index) const {
    const std::string_view text = View(index);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

void EntryTexts::Clear() {
    bytes_.clear();
    bytes_.shrink_to_fit();
    ends_.clear();
    ends_.shrink_to_fit();
}

} // namespace quenlo
