#include "cellformat/CellText.h"

#include "cellformat/FormatCode.h"
#include "cellformat/FormatRender.h"

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>

namespace quenlo {

namespace {

// Parsed formats of this thread, so a format code is parsed once however many cells use it. The
// reader hands out one NumberFormat per style, so the first map usually answers by its address; the
// id and code are compared too, since a later workbook may reuse an address for another format.
class FormatCache {
public:
    const ParsedFormat& Get(const NumberFormat& format, const FormatLocale& locale) {
        const auto matches = [&](const Entry& entry) {
            return entry.id == format.id && entry.code == format.code &&
                   (!entry.localeDependent || SameSettings(entry.locale, locale));
        };
        // A few recent formats first: a row's cells cycle through a handful of styles.
        Recent& recent = recent_[(reinterpret_cast<std::uintptr_t>(&format) >> 4) % recent_.size()];
        if (recent.format == &format && matches(*recent.entry)) {
            return *recent.entry->parsed;
        }
        auto it = byAddress_.find(&format);
        if (it == byAddress_.end() || !matches(it->second)) {
            Trim();
            Entry entry{format.id, format.code, UsesLocale(format), locale, nullptr};
            entry.parsed = ByCode(EffectiveCode(format, locale));
            it = byAddress_.insert_or_assign(&format, std::move(entry)).first;
        }
        recent = {&format, &it->second};
        return *it->second.parsed;
    }

private:
    struct Entry {
        std::uint32_t id;
        std::string code;
        bool localeDependent;
        FormatLocale locale; // the settings it was parsed under, when they matter
        std::shared_ptr<const ParsedFormat> parsed;
    };

    static bool SameSettings(const FormatLocale& a, const FormatLocale& b) {
        return a.shortDate == b.shortDate && a.longDate == b.longDate && a.currency == b.currency &&
               a.currencyFirst == b.currencyFirst;
    }

    // Hostile workbooks can hold many thousands of formats; the cache only saves work, so start over.
    static constexpr std::size_t MaxEntries = 4096;

    // Ids 14 and 22 always follow the locale: they mean "the user's short date" whatever code a
    // writer stored with them. Other built-ins take the code the workbook gives, if any.
    static bool UsesLocale(const NumberFormat& format) {
        const bool builtin = IsLocaleDependentFormat(format.id) && format.id < 164 &&
                             (format.code.empty() || format.id == 14 || format.id == 22);
        return builtin || IsSystemLongDate(format.code);
    }

    static std::string EffectiveCode(const NumberFormat& format, const FormatLocale& locale) {
        if (format.id < 164 && (format.code.empty() || (IsLocaleDependentFormat(format.id) && UsesLocale(format)))) {
            return BuiltinFormatCode(format.id, locale);
        }
        // [$-F800] stands for the user's long date; the rest of the code is only the writer's rendering of it.
        return IsSystemLongDate(format.code) ? locale.longDate : format.code;
    }

    std::shared_ptr<const ParsedFormat> ByCode(const std::string& code) {
        auto& parsed = byCode_[code];
        if (!parsed) {
            parsed = std::make_shared<const ParsedFormat>(ParseFormatCode(code));
        }
        return parsed;
    }

    void Trim() {
        if (byAddress_.size() >= MaxEntries || byCode_.size() >= MaxEntries) {
            byAddress_.clear();
            byCode_.clear();
            recent_.fill({});
        }
    }

    struct Recent {
        const NumberFormat* format = nullptr;
        const Entry* entry = nullptr; // into byAddress_, whose nodes stay put until cleared
    };

    std::unordered_map<const NumberFormat*, Entry> byAddress_;
    std::array<Recent, 16> recent_{};
    std::unordered_map<std::string, std::shared_ptr<const ParsedFormat>> byCode_;
};

FormatCache& ThreadCache() {
    thread_local FormatCache cache;
    return cache;
}

} // namespace

std::string CellText(const CellValue& value, const WorkbookFormatting& formatting, const FormatLocale& locale) {
    switch (value.kind) {
    case CellValue::Kind::Null:
        return {};
    case CellValue::Kind::Text:
    case CellValue::Kind::Error:
        return value.text;
    case CellValue::Kind::Boolean:
        return value.number != 0 ? "TRUE" : "FALSE";
    case CellValue::Kind::Number:
        if (value.format == nullptr) {
            return GeneralNumberText(value.number);
        }
        return FormatNumber(ThreadCache().Get(*value.format, locale), value.number, formatting.date1904);
    }
    return {};
}

std::string CellText(const CellValue& value, const WorkbookFormatting& formatting) {
    return CellText(value, formatting, SystemFormatLocale());
}

std::string FormatCodeText(double number, std::string_view code, const WorkbookFormatting& formatting) {
    return FormatNumber(ParseFormatCode(code), number, formatting.date1904);
}

} // namespace quenlo
