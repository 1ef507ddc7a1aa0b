/*
 * Turns styles.xml into a list of number formats indexed by cell style. Parse collects format
 * codes by id and the ids used inside cellXfs in one pass, then joins them, so the order of the
 * two sections does not matter.
 */
#include "workbook/StyleTable.h"

#include "workbook/XmlScanner.h"

#include <charconv>
#include <unordered_map>

namespace quenlo {

namespace {

std::uint32_t ParseId(const std::string& text) {
    std::uint32_t value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // Empty, non-numeric or overflowing text gives id 0, the General format.
    return result.ec == std::errc() ? value : 0;
}

} // namespace

StyleTable::StyleTable() : date_{14, {}}, dateTime_{22, {}} {}

std::shared_ptr<const StyleTable> StyleTable::Parse(std::string_view xml, const std::string& displayName) {
    auto table = std::make_shared<StyleTable>();
    MemorySource source(xml);
    XmlScanner scanner(source, "xl/styles.xml", displayName, xml.size() + 1);
    std::unordered_map<std::uint32_t, std::string> codes;
    std::vector<std::uint32_t> xfIds;
    int depth = 0;
    int cellXfsDepth = -1;
    for (auto token = scanner.Next(); token != XmlScanner::Token::End; token = scanner.Next()) {
        if (token == XmlScanner::Token::EndTag) {
            if (--depth == cellXfsDepth) {
                cellXfsDepth = -1;
            }
            continue;
        }
        if (token != XmlScanner::Token::StartTag) {
            continue;
        }
        ++depth;
        const std::string_view name = scanner.Name();
        if (name == "numFmt") {
            codes[ParseId(scanner.Attribute("numFmtId"))] = scanner.Attribute("formatCode");
        } else if (name == "cellXfs") {
            cellXfsDepth = depth - 1;
        } else if (name == "xf" && cellXfsDepth >= 0 && depth == cellXfsDepth + 2) {
            xfIds.push_back(ParseId(scanner.Attribute("numFmtId")));
        }
    }
    table->formats_.reserve(xfIds.size());
    for (const std::uint32_t id : xfIds) {
        const auto code = codes.find(id);
        // An id without a numFmt, as built-in formats have, is stored with an empty code.
        table->formats_.push_back({id, code != codes.end() ? code->second : std::string()});
    }
    return table;
}

const NumberFormat* StyleTable::ForStyle(std::uint32_t styleIndex) const {
    return styleIndex < formats_.size() ? &formats_[styleIndex] : &general_;
}

} // namespace quenlo
