#include "cellformat/FormatCache.h"

namespace quenlo {

namespace {

// Hostile workbooks can hold many thousands of formats; the cache only saves work, so start over.
constexpr std::size_t MaxEntries = 4096;

// Ids 14 and 22 always follow the locale: they mean "the user's short date" whatever code a writer
// stored with them. Other built-ins take the code the workbook gives, if any.
bool UsesLocale(const NumberFormat& format) {
    const bool builtin = IsLocaleDependentFormat(format.id) && format.id < 164 &&
                         (format.code.empty() || format.id == 14 || format.id == 22);
    return builtin || IsSystemLongDate(format.code);
}

std::string EffectiveCode(const NumberFormat& format, const FormatLocale& locale) {
    if (format.id < 164 && (format.code.empty() || (IsLocaleDependentFormat(format.id) && UsesLocale(format)))) {
        return BuiltinFormatCode(format.id, locale);
    }
    // [$-F800] stands for the user's long date; the rest of the code is only the writer's rendering of it.
    return IsSystemLongDate(format.code) ? locale.longDate : format.code;
}

} // namespace

const ParsedFormat& FormatCache::Get(const NumberFormat& format, const FormatLocale& locale) {
    // Every setting is compared, so that one added later cannot be missed here.
    const auto matches = [&](const Entry& entry) {
        return entry.id == format.id && entry.code == format.code &&
               (!entry.localeDependent || entry.locale == locale);
    };
    // A few recent formats first: a row's cells cycle through a handful of styles.
    Recent& recent = recent_[(reinterpret_cast<std::uintptr_t>(&format) >> 4) % recent_.size()];
    if (recent.format == &format && matches(*recent.entry)) {
        return *recent.entry->parsed;
    }
    auto it = byAddress_.find(&format);
    if (it == byAddress_.end() || !matches(it->second)) {
        if (byAddress_.size() >= MaxEntries || byCode_.size() >= MaxEntries) {
            Clear();
        }
        Entry entry{format.id, format.code, UsesLocale(format), locale, nullptr};
        entry.parsed = ByCode(EffectiveCode(format, locale));
        it = byAddress_.insert_or_assign(&format, std::move(entry)).first;
    }
    recent = {&format, &it->second};
    return *it->second.parsed;
}

void FormatCache::Clear() {
    byAddress_.clear();
    byCode_.clear();
    recent_.fill({});
}

std::shared_ptr<const ParsedFormat> FormatCache::ByCode(const std::string& code) {
    auto& parsed = byCode_[code];
    if (!parsed) {
        parsed = std::make_shared<const ParsedFormat>(ParseFormatCode(code));
    }
    return parsed;
}

} // namespace quenlo
