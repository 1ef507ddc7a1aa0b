#pragma once
// The number format of every cell style of a workbook (styles.xml: cellXfs and numFmts). Values read from
// a workbook point into this table, so whoever keeps values keeps the table alive (a shared_ptr).

#include "cellformat/CellValue.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace quenlo {

class StyleTable {
public:
    StyleTable();
    // Parses the bytes of styles.xml; displayName names the workbook in errors.
    static std::shared_ptr<const StyleTable> Parse(std::string_view xml, const std::string& displayName);

    // The format of cell style index s (the cell's s attribute); General for an index beyond the table.
    const NumberFormat* ForStyle(std::uint32_t styleIndex) const;
    // Stand-ins for date cells stored as ISO text whose style says General.
    const NumberFormat* DateFormat() const { return &date_; }
    const NumberFormat* DateTimeFormat() const { return &dateTime_; }

private:
    std::vector<NumberFormat> formats_;
    NumberFormat general_;
    NumberFormat date_;
    NumberFormat dateTime_;
};

} // namespace quenlo
