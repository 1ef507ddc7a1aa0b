#pragma once
// The parts of an .xlsx package that say where things are: the package relationships lead to the
// workbook part, workbook.xml and its relationships lead to each sheet by its tab name, to the shared
// strings and to the styles. Sheets are found by name through these, never by a guessed part name.

#include "cellformat/CellValue.h"
#include "workbook/StyleTable.h"
#include "workbook/ZipArchive.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quenlo {

// What a tab holds, by the type of its relationship. Only a worksheet holds rows.
enum class SheetKind { Worksheet, Chartsheet, Dialogsheet, MacroSheet, Other };

struct SheetEntry {
    std::string name;     // the tab's name
    std::string partName; // e.g. xl/worksheets/sheet2.xml; empty when its relationship is missing
    SheetKind kind = SheetKind::Worksheet;

    bool IsWorksheet() const { return kind == SheetKind::Worksheet; }
};

class WorkbookPackage {
public:
    // Reads the package structure, the date system and the styles.
    WorkbookPackage(std::unique_ptr<ZipArchive> archive, const ReadLimits& limits);

    const std::vector<SheetEntry>& Sheets() const { return sheets_; }
    // The worksheet of this exact tab name; throws WorkbookError naming the sheets there are.
    const SheetEntry& Worksheet(const std::string& name) const;
    // The shared-strings part, when the workbook has one.
    const std::optional<std::uint64_t>& SharedStringsEntry() const { return sharedStrings_; }
    const std::string& SharedStringsPart() const { return sharedStringsPart_; }
    std::uint64_t Entry(const std::string& partName) const;

    const ZipArchive& Archive() const { return *archive_; }
    const ReadLimits& Limits() const { return limits_; }
    const std::string& DisplayName() const { return archive_->DisplayName(); }
    const std::shared_ptr<const StyleTable>& Styles() const { return styles_; }
    const WorkbookFormatting& Formatting() const { return formatting_; }

private:
    std::string FindWorkbookPart() const;
    void ReadWorkbook(const std::string& workbookPart);
    std::string ReadPart(const std::string& partName) const;

    std::unique_ptr<ZipArchive> archive_;
    ReadLimits limits_;
    std::vector<SheetEntry> sheets_;
    std::optional<std::uint64_t> sharedStrings_;
    std::string sharedStringsPart_;
    std::shared_ptr<const StyleTable> styles_;
    WorkbookFormatting formatting_;
};

// Resolves a relationship target against the folder of its source part ("xl/"), giving a part name
// without leading slash; "../" and "./" segments are folded and %XX escapes decoded.
std::string ResolvePartName(const std::string& sourceFolder, const std::string& target);

} // namespace quenlo
