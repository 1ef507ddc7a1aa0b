// Fuzz target over the workbook reader. An input that starts like a zip or an OLE file is read as a whole
// workbook. Any other input is XML: the bytes up to the first NUL become the sheet and the rest the shared
// strings of a package built around them (stored, with right checksums), so that mutations reach the XML
// scanner and the sheet reader instead of failing the zip checks. Only WorkbookError may come out.

#include "workbook/SheetRecordset.h"
#include "workbook/WorkbookConnection.h"
#include "workbook/WorkbookError.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>
#include <zlib.h>

namespace {

using namespace quenlo;

void Put16(std::string& out, unsigned value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

void Put32(std::string& out, std::uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

// A zip of stored (uncompressed) entries.
std::string StoredZip(const std::vector<std::pair<std::string, std::string_view>>& entries) {
    std::string zip;
    std::string directory;
    for (const auto& [name, data] : entries) {
        const auto crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
        const auto offset = static_cast<std::uint32_t>(zip.size());
        std::string common;
        Put16(common, 20); // version needed
        Put16(common, 0);  // flags
        Put16(common, 0);  // stored
        Put32(common, 0);  // time and date
        Put32(common, crc);
        Put32(common, static_cast<std::uint32_t>(data.size()));
        Put32(common, static_cast<std::uint32_t>(data.size()));
        Put16(common, static_cast<unsigned>(name.size()));
        Put16(common, 0); // extra length
        zip += "PK\x03\x04";
        zip += common;
        zip += name;
        zip += data;
        directory += "PK\x01\x02";
        Put16(directory, 20); // version made by
        directory += common;
        Put16(directory, 0); // comment length
        Put16(directory, 0); // disk
        Put16(directory, 0); // internal attributes
        Put32(directory, 0); // external attributes
        Put32(directory, offset);
        directory += name;
    }
    const auto directoryOffset = static_cast<std::uint32_t>(zip.size());
    zip += directory;
    zip += "PK\x05\x06";
    Put32(zip, 0);
    Put16(zip, static_cast<unsigned>(entries.size()));
    Put16(zip, static_cast<unsigned>(entries.size()));
    Put32(zip, static_cast<std::uint32_t>(directory.size()));
    Put32(zip, directoryOffset);
    Put16(zip, 0);
    return zip;
}

std::string PackageAround(std::string_view sheet, std::string_view shared) {
    static constexpr std::string_view kRoot =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
        "Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
        "Target=\"xl/workbook.xml\"/></Relationships>";
    static constexpr std::string_view kWorkbook =
        "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" xmlns:r=\"http://"
        "schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets><sheet name=\"Sheet1\" "
        "sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
    static constexpr std::string_view kWorkbookRels =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
        "Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
        "Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/"
        "officeDocument/2006/relationships/sharedStrings\" Target=\"sharedStrings.xml\"/><Relationship "
        "Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
        "Target=\"styles.xml\"/></Relationships>";
    static constexpr std::string_view kStyles =
        "<styleSheet><numFmts><numFmt numFmtId=\"164\" formatCode=\"0.00&quot;x&quot;\"/></numFmts><cellXfs>"
        "<xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"164\"/><xf numFmtId=\"10\"/></cellXfs>"
        "</styleSheet>";
    return StoredZip({{"_rels/.rels", kRoot},
                      {"xl/workbook.xml", kWorkbook},
                      {"xl/_rels/workbook.xml.rels", kWorkbookRels},
                      {"xl/styles.xml", kStyles},
                      {"xl/worksheets/sheet1.xml", sheet},
                      {"xl/sharedStrings.xml", shared}});
}

void ReadEverything(std::string_view workbook) {
    ReadLimits limits;
    limits.streamedPartBytes = 64u << 20;
    limits.longestXmlToken = 1u << 20;
    WorkbookConnection connection(limits);
    connection.OpenMemory(workbook, "fuzz.xlsx");
    SheetRecordset recordset;
    recordset.Open(SheetQuery::AllColumns(), connection);
    // Every cell as text, up to a budget: a valid sheet may span a million rows by 16384 columns.
    std::string firstKey;
    const auto fields = static_cast<std::size_t>(recordset.Fields().Count());
    std::size_t budget = std::size_t{1} << 20;
    for (std::size_t row = 0; !recordset.Eof() && budget > fields; recordset.MoveNext(), ++row) {
        const std::vector<std::string> texts = recordset.RowTexts();
        budget -= fields;
        if (row == 0 && !texts.empty()) {
            firstKey = texts.front();
        }
    }
    if (recordset.Fields().Count() > 0) {
        SheetRecordset record;
        record.Open(RecordQuery{recordset.Fields().Item(0).Name(), firstKey, 1}, connection);
        if (!record.Eof()) {
            record.RowTexts();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const bool whole = input.substr(0, 2) == "PK" || input.substr(0, 4) == "\xD0\xCF\x11\xE0";
    try {
        if (whole) {
            ReadEverything(input);
        } else {
            const std::size_t nul = input.find('\0');
            const std::string_view sheet = input.substr(0, nul);
            const std::string_view shared = nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);
            ReadEverything(PackageAround(sheet, shared));
        }
    } catch (const WorkbookError&) {
        // refusing the input is a right answer
    }
    return 0;
}
