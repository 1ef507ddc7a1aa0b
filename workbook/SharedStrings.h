#pragma once
// One pass over the shared-strings part that keeps only the strings a query needs, so memory follows what
// is retained, not the size of the table.

#include "workbook/ByteSource.h"
#include "workbook/WorkbookPackage.h"
#include "workbook/XmlScanner.h"

#include <cstdint>
#include <functional>
#include <string>

namespace quenlo {

// Walks the string items of a shared-strings stream in order: item(index, scanner) is called just after each
// item's start tag and either consumes the item (ReadStringItem) or returns false to stop. Returns how many
// items it reached.
// partName and displayName name the part and the workbook in error messages.
std::uint32_t WalkSharedStrings(ByteSource& stream, const std::string& partName, const std::string& displayName,
                                std::size_t longestToken, const std::function<bool(std::uint32_t, XmlScanner&)>& item);

// Calls keep(index, text) for each needed index in ascending order, where needed(index) says which;
// reading stops after lastNeeded. Throws WorkbookError when the table ends before lastNeeded or is
// missing while an index is needed.
void ReadSharedStrings(const WorkbookPackage& package, std::uint32_t lastNeeded,
                       const std::function<bool(std::uint32_t)>& needed,
                       const std::function<void(std::uint32_t, std::string&)>& keep);

// Calls visit(index, text) for every string of the table in order and returns how many there are; a
// workbook without the part has none.
std::uint32_t ReadAllSharedStrings(const WorkbookPackage& package,
                                   const std::function<void(std::uint32_t, const std::string&)>& visit);

// The error of a cell that refers to a shared string the table does not have.
[[noreturn]] void ThrowMissingSharedString(const WorkbookPackage& package, std::uint32_t index, std::uint32_t count);

} // namespace quenlo
