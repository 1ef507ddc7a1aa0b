// The record query finds its row in the same pass that learns the sheet's shape, so these sheets put
// the shape-changing cells after the row: a wider row and a column left of the header further down, a row
// split over two elements, rows no element stands for, trailing rows with empty cells only. Each look-up
// is checked against the full listing of the same sheet. The packages are assembled in memory.

#include "workbook/SheetRecordset.h"
#include "workbook/WorkbookConnection.h"
#include "workbook/WorkbookError.h"

#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>
#include <zip.h>

namespace quenlo {
namespace {

using Reason = WorkbookError::Reason;

constexpr const char* kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char* kRels = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char* kPkg = "http://schemas.openxmlformats.org/package/2006/relationships";

// A zip archive of the given parts, in memory.
std::string Zip(const std::map<std::string, std::string>& parts) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_source_keep(buffer);
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (archive == nullptr) {
        throw std::runtime_error("zip_open_from_source failed");
    }
    for (const auto& [name, data] : parts) {
        zip_source_t* part = zip_source_buffer(archive, data.data(), data.size(), 0);
        if (zip_file_add(archive, name.c_str(), part, ZIP_FL_ENC_UTF_8) < 0) {
            throw std::runtime_error("zip_file_add failed");
        }
    }
    if (zip_close(archive) != 0) {
        throw std::runtime_error("zip_close failed");
    }
    std::string bytes;
    zip_source_open(buffer);
    zip_source_seek(buffer, 0, SEEK_END);
    bytes.resize(static_cast<std::size_t>(zip_source_tell(buffer)));
    zip_source_seek(buffer, 0, SEEK_SET);
    zip_source_read(buffer, bytes.data(), bytes.size());
    zip_source_close(buffer);
    zip_source_free(buffer);
    return bytes;
}

// A package with one sheet named Sheet1 whose sheetData holds rows, and the shared strings given.
std::string Package(const std::string& rows, const std::vector<std::string>& shared) {
    const std::string relsNs = kRels;
    std::map<std::string, std::string> parts = {
        {"[Content_Types].xml", "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                                "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>"},
        {"_rels/.rels", std::string("<Relationships xmlns=\"") + kPkg + "\"><Relationship Id=\"rId1\" Type=\"" +
                            relsNs + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml", std::string("<workbook xmlns=\"") + kMain + "\" xmlns:r=\"" + relsNs +
                                "\"><sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         std::string("<Relationships xmlns=\"") + kPkg + "\"><Relationship Id=\"rId1\" Type=\"" + relsNs +
             "/worksheet\" Target=\"worksheets/data.xml\"/><Relationship Id=\"rId2\" Type=\"" + relsNs +
             "/sharedStrings\" Target=\"strings.xml\"/></Relationships>"},
        {"xl/worksheets/data.xml",
         std::string("<worksheet xmlns=\"") + kMain + "\"><sheetData>" + rows + "</sheetData></worksheet>"},
    };
    std::string strings = std::string("<sst xmlns=\"") + kMain + "\">";
    for (const std::string& text : shared) {
        strings += "<si><t>" + text + "</t></si>";
    }
    parts["xl/strings.xml"] = strings + "</sst>";
    return Zip(parts);
}

struct Listing {
    std::vector<std::string> names;
    std::vector<std::vector<std::string>> rows;
};

Listing ListAll(WorkbookConnection& connection) {
    SheetRecordset all;
    all.Open(SheetQuery::AllColumns(), connection);
    Listing listing;
    for (int i = 0; i < all.Fields().Count(); ++i) {
        listing.names.push_back(all.Fields().Item(i).Name());
    }
    for (; !all.Eof(); all.MoveNext()) {
        listing.rows.push_back(all.RowTexts());
    }
    return listing;
}

// The data row the record query finds (none: it found none), after checking it against the listing.
std::optional<std::size_t> LookUp(WorkbookConnection& connection, const Listing& listing, int keyOrdinal,
                                  const std::string& entry, std::size_t occurrence) {
    SCOPED_TRACE("\"" + entry + "\" #" + std::to_string(occurrence));
    std::optional<std::size_t> expected;
    std::size_t seen = 0;
    for (std::size_t row = 0; row < listing.rows.size() && !expected; ++row) {
        if (listing.rows[row][static_cast<std::size_t>(keyOrdinal)] == entry && ++seen == occurrence) {
            expected = row;
        }
    }
    SheetRecordset record;
    record.Open(RecordQuery{listing.names[static_cast<std::size_t>(keyOrdinal)], entry, occurrence}, connection);
    std::vector<std::string> names;
    for (int i = 0; i < record.Fields().Count(); ++i) {
        names.push_back(record.Fields().Item(i).Name());
    }
    EXPECT_EQ(names, listing.names);
    EXPECT_EQ(record.RecordCount(), expected ? 1u : 0u);
    if (!expected || record.RecordCount() != 1) {
        return std::nullopt;
    }
    EXPECT_EQ(record.SheetRow(), *expected);
    EXPECT_EQ(record.RowTexts(), listing.rows[*expected]);
    return record.SheetRow();
}

// Header in B and C. Row 3 has no element; row 4 comes in two elements, its key in the second; row 5 gives
// its key twice (the later counts); row 6 reaches from A to D and its Name is an empty shared string;
// row 7 holds only an empty cell, so it is no data row.
const char* kShapeRows =
    "<row r=\"1\"><c r=\"B1\" t=\"inlineStr\"><is><t>ID</t></is></c><c r=\"C1\" t=\"inlineStr\"><is><t>Name</t>"
    "</is></c></row>"
    "<row r=\"2\"><c r=\"B2\"><v>1</v></c><c r=\"C2\" t=\"s\"><v>0</v></c></row>"
    "<row r=\"4\"><c r=\"C4\" t=\"s\"><v>1</v></c></row>"
    "<row r=\"4\"><c r=\"B4\"><v>4</v></c></row>"
    "<row r=\"5\"><c r=\"B5\"><v>9</v></c><c r=\"C5\" t=\"inlineStr\"><is><t>five</t></is></c><c r=\"B5\"><v>5</v>"
    "</c></row>"
    "<row r=\"6\"><c r=\"A6\" t=\"inlineStr\"><is><t>left</t></is></c><c r=\"C6\" t=\"s\"><v>2</v></c>"
    "<c r=\"D6\"><v>6</v></c></row>"
    "<row r=\"7\"><c r=\"B7\"><v></v></c></row>";

TEST(RecordLookup, FindsTheRowBeforeTheSheetsShapeIsKnown) {
    const std::string bytes = Package(kShapeRows, {"x", "four", ""});
    WorkbookConnection connection;
    connection.OpenMemory(bytes, "shape.xlsx");
    const Listing listing = ListAll(connection);
    ASSERT_EQ(listing.names, (std::vector<std::string>{"F1", "ID", "Name", "F4"}));
    ASSERT_EQ(listing.rows.size(), 5u); // rows 2 to 6
    struct Case {
        int key;
        std::string entry;
        std::size_t occurrence;
        std::optional<std::size_t> row;
    };
    const std::vector<Case> cases = {
        {1, "1", 1, 0},        {1, "4", 1, 2},  // the key in the second element of row 4
        {1, "5", 1, 3},        {1, "9", 1, {}}, // replaced by the later cell
        {1, "", 1, 1},                          // row 3, which no element stands for
        {1, "", 2, 4},         {1, "", 3, {}},  // row 7 is past the last non-empty cell
        {2, "four", 1, 2},     {2, "five", 1, 3}, {2, "", 1, 1}, {2, "", 2, 4}, // an empty shared string
        {2, "no such", 1, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LookUp(connection, listing, c.key, c.entry, c.occurrence), c.row)
            << listing.names[static_cast<std::size_t>(c.key)] << " = \"" << c.entry << "\" #" << c.occurrence;
    }
}

TEST(RecordLookup, AMissingSharedStringInTheKeyColumnIsDamageAlsoPastTheFoundRow) {
    // Found by a shared-string key (the table is read for it) or a number key (it is not); either way the
    // key of row 3 names a string the table does not have.
    for (const char* secondRow : {"<c r=\"A2\" t=\"s\"><v>1</v></c>", "<c r=\"A2\"><v>1</v></c>"}) {
        SCOPED_TRACE(secondRow);
        const std::string rows = std::string("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row><row r=\"2\">") +
                                 secondRow + "</row><row r=\"3\"><c r=\"A3\" t=\"s\"><v>7</v></c></row>";
        const std::string bytes = Package(rows, {"Key", "1"});
        WorkbookConnection connection;
        connection.OpenMemory(bytes, "damaged.xlsx");
        SheetRecordset record;
        try {
            record.Open(RecordQuery{"Key", "1", 1}, connection);
            ADD_FAILURE() << "opened";
        } catch (const WorkbookError& error) {
            EXPECT_EQ(error.reason(), Reason::Damaged) << error.what();
            EXPECT_NE(std::string(error.what()).find("shared string 7"), std::string::npos) << error.what();
        }
    }
}

// A table long enough that the reader of the shared strings runs ahead of the found row: ten pooled strings
// first, then one string of its own per row. Rows: ID (a number), Pool, Unique; row 2 may also refer to
// a last string that is broken, past every other.
std::string LongTable(int rows, bool brokenLast) {
    std::vector<std::string> shared;
    for (int i = 0; i < 10; ++i) {
        shared.push_back("p" + std::to_string(i));
    }
    for (int i = 0; i < rows; ++i) {
        shared.push_back("u" + std::to_string(i + 1));
    }
    std::string xml = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>ID</t></is></c><c r=\"B1\" "
                      "t=\"inlineStr\"><is><t>Pool</t></is></c><c r=\"C1\" t=\"inlineStr\"><is><t>Unique</t></is>"
                      "</c></row>";
    for (int id = 1; id <= rows; ++id) {
        const std::string r = std::to_string(id + 1);
        xml += "<row r=\"" + r + "\"><c r=\"A" + r + "\"><v>" + std::to_string(id) + "</v></c><c r=\"B" + r +
               "\" t=\"s\"><v>" + std::to_string(id % 10) + "</v></c><c r=\"C" + r + "\" t=\"s\"><v>" +
               std::to_string(9 + id) + "</v></c>";
        if (id == 1 && brokenLast) {
            xml += "<c r=\"D2\" t=\"s\"><v>" + std::to_string(10 + rows) + "</v></c>";
        }
        xml += "</row>";
    }
    if (brokenLast) {
        shared.push_back("x</t>< /><t>"); // a tag without a name
    }
    return Package(xml, shared);
}

TEST(RecordLookup, ALongTableGivesTheRowsTheListingShows) {
    const std::string bytes = LongTable(20000, false);
    WorkbookConnection connection;
    connection.OpenMemory(bytes, "long.xlsx");
    const Listing listing = ListAll(connection);
    ASSERT_EQ(listing.rows.size(), 20000u);
    // Rows late in the table refer both to pooled strings the reader passed long ago and to new ones.
    for (const std::string id : {"1", "2", "9999", "19999", "20000"}) {
        EXPECT_EQ(LookUp(connection, listing, 0, id, 1), std::stoul(id) - 1);
    }
    EXPECT_EQ(LookUp(connection, listing, 1, "p3", 1500), 14992u); // a shared-string key
    EXPECT_EQ(LookUp(connection, listing, 2, "u20000", 1), 19999u);
}

TEST(RecordLookup, ABrokenStringPastTheRowsOwnIsNotRead) {
    // As when the row alone is read: its strings are all before the broken one, which only row 2 needs.
    const std::string bytes = LongTable(20000, true);
    WorkbookConnection connection;
    connection.OpenMemory(bytes, "broken.xlsx");
    SheetRecordset record;
    record.Open(RecordQuery{"ID", "20000", 1}, connection);
    ASSERT_EQ(record.RecordCount(), 1u);
    EXPECT_EQ(record.RowTexts(), (std::vector<std::string>{"20000", "p0", "u20000", ""}));
    try {
        record.Open(RecordQuery{"ID", "1", 1}, connection);
        ADD_FAILURE() << "opened";
    } catch (const WorkbookError& error) {
        EXPECT_EQ(error.reason(), Reason::Damaged) << error.what();
        EXPECT_NE(std::string(error.what()).find("without a name"), std::string::npos) << error.what();
    }
}

} // namespace
} // namespace quenlo
