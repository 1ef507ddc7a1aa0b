#pragma once
// Parsed number formats, so that a format code is parsed once however many cells use it. A cache belongs
// to one read (a recordset, a sheet scan) and is used by that read's thread only; it is not thread-safe
// and holds no per-thread state, so it lives and dies with its owner on whatever thread that is.

#include "cellformat/BuiltinFormats.h"
#include "cellformat/CellValue.h"
#include "cellformat/FormatCode.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

namespace quenlo {

class FormatCache {
public:
    // The parsed form of the code that a cell of this format shows under these settings. Valid until the
    // next call.
    const ParsedFormat& Get(const NumberFormat& format, const FormatLocale& locale);
    // Forgets every format, as when the formats it was asked about are gone.
    void Clear();

private:
    struct Entry {
        std::uint32_t id;
        std::string code;
        bool localeDependent;
        FormatLocale locale; // the settings it was parsed under, when they matter
        std::shared_ptr<const ParsedFormat> parsed;
    };
    struct Recent {
        const NumberFormat* format = nullptr;
        const Entry* entry = nullptr; // into byAddress_, whose nodes stay put until cleared
    };

    std::shared_ptr<const ParsedFormat> ByCode(const std::string& code);

    // The reader hands out one NumberFormat per style, so the address usually answers; the id and code
    // are compared too, since a later workbook may reuse an address for another format.
    std::unordered_map<const NumberFormat*, Entry> byAddress_;
    std::array<Recent, 16> recent_{};
    std::unordered_map<std::string, std::shared_ptr<const ParsedFormat>> byCode_;
};

} // namespace quenlo
