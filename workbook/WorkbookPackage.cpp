/*
 * Finds its way through the zip package of a workbook: from the root relationships to the workbook
 * part, and from there to the sheets, shared strings and styles. The constructor does all of this,
 * so a finished object already has its sheet list, date system and style table, while shared
 * strings are only located. Relationship targets are resolved to plain part names before they are
 * looked up in the archive. Worksheet() then maps a sheet name to its entry or throws an error
 * that says why it cannot.
 */
#include "workbook/WorkbookPackage.h"

#include "workbook/Failure.h"
#include "workbook/OoxmlText.h"
#include "workbook/XmlScanner.h"

#include <map>

namespace quenlo {

namespace {

using Reason = WorkbookError::Reason;

struct Relationship {
    std::string type;
    std::string target; // resolved part name
};

// Relationship types are long URIs whose beginning differs between the transitional and strict
// forms of the format, so callers compare only the ending.
bool EndsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// The slash is kept so that a relative target can be appended directly: "xl/workbook.xml" gives
// "xl/", and a name without a folder gives the empty text.
std::string FolderOf(const std::string& partName) {
    const std::size_t slash = partName.rfind('/');
    return slash == std::string::npos ? std::string() : partName.substr(0, slash + 1);
}

// For "xl/workbook.xml" this is "xl/_rels/workbook.xml.rels".
std::string RelationshipsPartOf(const std::string& partName) {
    const std::size_t slash = partName.rfind('/');
    const std::string file = slash == std::string::npos ? partName : partName.substr(slash + 1);
    return FolderOf(partName) + "_rels/" + file + ".rels";
}

std::string PercentDecoded(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // "%20" becomes 2 * 16 + 0 = 32, a space, and the index skips the two digits. A percent
        // sign without two hex digits after it is copied as it stands. A literal backslash becomes
        // a slash, but one written as %5C stays a backslash.
        if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0) {
            out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
            i += 2;
        } else {
            out += text[i] == '\\' ? '/' : text[i];
        }
    }
    return out;
}

SheetKind KindOf(const std::string& relationshipType) {
    if (EndsWith(relationshipType, "/worksheet")) {
        return SheetKind::Worksheet;
    }
    if (EndsWith(relationshipType, "/chartsheet")) {
        return SheetKind::Chartsheet;
    }
    if (EndsWith(relationshipType, "/dialogsheet")) {
        return SheetKind::Dialogsheet;
    }
    // Excel 4 macro sheets, plain and international
    if (EndsWith(relationshipType, "/xlMacrosheet") || EndsWith(relationshipType, "/xlIntlMacrosheet")) {
        return SheetKind::MacroSheet;
    }
    return SheetKind::Other;
}

// "a chart sheet": what the tab is instead of a worksheet, for messages.
std::string KindForMessages(SheetKind kind) {
    switch (kind) {
    case SheetKind::Chartsheet:
        return "a chart sheet";
    case SheetKind::Dialogsheet:
        return "a dialog sheet";
    case SheetKind::MacroSheet:
        return "an Excel 4 macro sheet";
    case SheetKind::Worksheet:
    case SheetKind::Other:
        break;
    }
    return "a sheet of another kind";
}

bool IsTrue(const std::string& value) {
    return value == "1" || value == "true" || value == "on";
}

} // namespace

// Decoding comes first, so encoded dots and slashes take part in the path rules as well. From
// "xl/worksheets/", the target "../styles.xml" gives "xl/styles.xml"; a target with a leading
// slash ignores the source folder. The result has no leading slash.
std::string ResolvePartName(const std::string& sourceFolder, const std::string& target) {
    const std::string decoded = PercentDecoded(target);
    const std::string path = (!decoded.empty() && decoded[0] == '/') ? decoded : sourceFolder + decoded;
    std::vector<std::string> segments;
    std::size_t begin = 0;
    while (begin <= path.size()) {
        std::size_t end = path.find('/', begin);
        if (end == std::string::npos) {
            end = path.size();
        }
        const std::string segment = path.substr(begin, end - begin);
        if (segment == "..") {
            // A ".." above the root is dropped, so the name cannot climb out of the package.
            if (!segments.empty()) {
                segments.pop_back();
            }
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        begin = end + 1;
    }
    std::string out;
    for (const std::string& segment : segments) {
        out += out.empty() ? "" : "/";
        out += segment;
    }
    return out;
}

// styles_ starts as an empty table so that it is never null, even for a workbook without a styles
// part. The archive and limits must be in place before the body runs, because both calls in it
// read parts.
WorkbookPackage::WorkbookPackage(std::unique_ptr<ZipArchive> archive, const ReadLimits& limits)
    : archive_(std::move(archive)), limits_(limits), styles_(std::make_shared<StyleTable>()) {
    ReadWorkbook(FindWorkbookPart());
}

std::string WorkbookPackage::ReadPart(const std::string& partName) const {
    return archive_->ReadAll(Entry(partName), limits_.wholePartBytes);
}

// For parts that have to exist: a missing one makes the workbook damaged. Optional parts are
// looked up with archive_->Find instead.
std::uint64_t WorkbookPackage::Entry(const std::string& partName) const {
    const auto entry = archive_->Find(partName);
    if (!entry) {
        ThrowDamaged(DisplayName(), "the part " + partName + " is missing");
    }
    return *entry;
}

namespace {

// Id -> relationship of a .rels part; an absent part has none.
std::map<std::string, Relationship> ReadRelationships(const ZipArchive& archive, const std::string& relsPart,
                                                      const std::string& sourceFolder, const ReadLimits& limits) {
    std::map<std::string, Relationship> relationships;
    const auto entry = archive.Find(relsPart);
    if (!entry) {
        return relationships;
    }
    const std::string xml = archive.ReadAll(*entry, limits.wholePartBytes);
    MemorySource source(xml);
    XmlScanner scanner(source, relsPart, archive.DisplayName(), xml.size() + 1);
    for (auto token = scanner.Next(); token != XmlScanner::Token::End; token = scanner.Next()) {
        // External targets lie outside the zip and have no part name, so they are left out.
        if (token != XmlScanner::Token::StartTag || scanner.Name() != "Relationship" ||
            scanner.Attribute("TargetMode") == "External") {
            continue;
        }
        // A repeated Id keeps its last relationship. The map is ordered by Id, so loops over it do
        // not follow the order in the file.
        relationships[scanner.Attribute("Id")] = {scanner.Attribute("Type"),
                                                  ResolvePartName(sourceFolder, scanner.Attribute("Target"))};
    }
    return relationships;
}

// Looks for parts typical of other zip-based formats to tell the user what the file is; each text
// completes the sentence "The file ... ".
[[noreturn]] void ThrowNotSpreadsheet(const ZipArchive& archive) {
    std::string kind = "is a zip file but not an Excel workbook (.xlsx)";
    if (archive.Find("xl/workbook.bin")) {
        kind = "is an Excel binary workbook (.xlsb), which cannot be read";
    } else if (archive.Find("content.xml") || archive.Find("mimetype")) {
        kind = "is an OpenDocument file (.ods), not an Excel workbook (.xlsx)";
    }
    throw WorkbookError(Reason::NotXlsx, "The file " + Quoted(archive.DisplayName()) + " " + kind +
                                             ". Open it in a spreadsheet program and save it as an Excel "
                                             "workbook (.xlsx).");
}

} // namespace

std::string WorkbookPackage::FindWorkbookPart() const {
    // The usual location, used when the root relationships are absent or name no office document.
    std::string part = "xl/workbook.xml";
    for (const auto& [id, relationship] : ReadRelationships(*archive_, "_rels/.rels", "", limits_)) {
        if (EndsWith(relationship.type, "/officeDocument")) {
            part = relationship.target;
            break;
        }
    }
    // A binary workbook may be properly linked from the root, so its ending is tested even though
    // the part exists.
    if (EndsWith(part, ".bin") || !archive_->Find(part)) {
        ThrowNotSpreadsheet(*archive_);
    }
    return part;
}

void WorkbookPackage::ReadWorkbook(const std::string& workbookPart) {
    // Loaded before the workbook part because a sheet element carries only a relationship id; the
    // part name and the kind of sheet come from this map.
    const auto relationships =
        ReadRelationships(*archive_, RelationshipsPartOf(workbookPart), FolderOf(workbookPart), limits_);
    const std::string xml = ReadPart(workbookPart);
    MemorySource source(xml);
    XmlScanner scanner(source, workbookPart, DisplayName(), xml.size() + 1);
    for (auto token = scanner.Next(); token != XmlScanner::Token::End; token = scanner.Next()) {
        if (token != XmlScanner::Token::StartTag) {
            continue;
        }
        if (scanner.Name() == "workbookPr") {
            formatting_.date1904 = IsTrue(scanner.Attribute("date1904"));
        } else if (scanner.Name() == "sheet") {
            // A sheet whose id matches no relationship keeps an empty part name and stays in the
            // list. It is no obstacle to reading other sheets; only asking for it by name fails,
            // in Worksheet().
            SheetEntry sheet{scanner.Attribute("name"), {}, SheetKind::Worksheet};
            const auto relationship = relationships.find(scanner.Attribute("id", true));
            if (relationship != relationships.end()) {
                sheet.partName = relationship->second.target;
                sheet.kind = KindOf(relationship->second.type);
            }
            sheets_.push_back(std::move(sheet));
        }
    }
    for (const auto& [id, relationship] : relationships) {
        if (EndsWith(relationship.type, "/sharedStrings")) {
            // Only the location is noted here, the strings themselves are not read. Without such a
            // part the stored entry stays empty.
            sharedStrings_ = archive_->Find(relationship.target);
            // Unlike shared strings, styles are parsed at once, and a relationship to a missing
            // styles part is ignored so that the empty table stays.
            sharedStringsPart_ = relationship.target;
        } else if (EndsWith(relationship.type, "/styles") && archive_->Find(relationship.target)) {
            styles_ = StyleTable::Parse(ReadPart(relationship.target), DisplayName());
        }
    }
}

// The first sheet with the name decides: it is returned, or its kind or missing part is reported.
// The reference points into sheets_, so it lasts only as long as this package.
const SheetEntry& WorkbookPackage::Worksheet(const std::string& name) const {
    // Collected along the way so that the final message can show the user which sheets there are.
    std::string names;
    int listed = 0;
    for (const SheetEntry& sheet : sheets_) {
        if (sheet.name == name && sheet.IsWorksheet() && !sheet.partName.empty()) {
            return sheet;
        }
        if (sheet.name == name && !sheet.IsWorksheet()) {
            throw WorkbookError(Reason::NoSheet, "In the workbook " + Quoted(DisplayName()) + ", " + Quoted(name) +
                                                     " is " + KindForMessages(sheet.kind) +
                                                     ", not a worksheet. Put the data on a worksheet named " +
                                                     Quoted(name) + ".");
        }
        if (sheet.name == name) {
            ThrowDamaged(DisplayName(), "the sheet " + Quoted(name) + " has no part");
        }
        if (listed++ < 10) {
            names += names.empty() ? "" : ", ";
            names += Quoted(sheet.name);
        } else if (listed == 12) {
            names += ", ...";
        }
    }
    throw WorkbookError(Reason::NoSheet, "The workbook " + Quoted(DisplayName()) + " has no worksheet named " +
                                             Quoted(name) + " (its sheets: " + (names.empty() ? "none" : names) +
                                             "). Rename the sheet that holds the data to " + Quoted(name) + ".");
}

} // namespace quenlo
