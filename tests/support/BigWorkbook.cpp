/*
 * Builds a small .xlsx by joining XML strings and packing them with libzip, and finds where a
 * part's packed bytes start in such a file. WriteBigWorkbook has Sheet write the rows first, and
 * each text passes through a shared Texts object on the way; only then can Texts::Part list the
 * shared strings. BigWorkbookSheetRow is the one source of row numbers, so the gaps in the sheet
 * and a test's expectations agree. Content depends only on the ID and the shape, so equal shapes
 * give equal XML.
 */
#include "BigWorkbook.h"

#include <array>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <unordered_map>
#include <vector>
#include <zip.h>

namespace quenlo {

namespace {

constexpr const char* kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char* kRels = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char* kPkg = "http://schemas.openxmlformats.org/package/2006/relationships";

// These texts are pasted straight into the markup, so they must already be escaped as XML:
// "a&amp;b" is read back as "a&b".
constexpr std::array<const char*, 6> kNames = {"Anna Smith",          "Bruno Müller",  "Chloé García",
                                               "Dmitri O&apos;Brien", "Eun-ji Nguyen", "Fatima Rossi"};
constexpr std::array<const char*, 8> kWords = {"alpha",   "straße",      "日本語",     "emoji 😀",
                                               "a&amp;b", "&lt;tag&gt;", "semi;colon", "tab\there"};

// Holds for columns 0 to 25 only: 0 gives "A", 5 gives "F".
std::string Column(int column) {
    return std::string(1, static_cast<char>('A' + column));
}

// Text cells in the sheet or in the shared strings, numbered as they first appear.
class Texts {
public:
    explicit Texts(bool inlineStrings) : inline_(inlineStrings) {}

    // ref is the whole r attribute with its leading space, or empty for a cell without a
    // reference. text must already be XML.
    std::string Cell(const std::string& ref, const std::string& text) {
        if (inline_) {
            return "<c" + ref + " t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
        }
        // The size is taken before the push below, so a new text's number is its position in
        // order_. A repeated text keeps its first number: "Name" in the header is always 1.
        auto [at, added] = index_.try_emplace(text, static_cast<int>(order_.size()));
        if (added) {
            order_.push_back(text);
        }
        return "<c" + ref + " t=\"s\"><v>" + std::to_string(at->second) + "</v></c>";
    }

    // Lists the strings in number order, so it must be called after the last Cell; a later new
    // text would have a number that this part lacks.
    std::string Part() const {
        std::string part = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<sst xmlns=\"") + kMain +
                           "\" uniqueCount=\"" + std::to_string(order_.size()) + "\">";
        for (const std::string& text : order_) {
            part += "<si><t>" + text + "</t></si>";
        }
        return part + "</sst>";
    }

private:
    bool inline_;
    std::unordered_map<std::string, int> index_;
    std::vector<std::string> order_;
};

// The Description of ID id, as XML text.
std::string Description(const BigWorkbookShape& shape, int id) {
    std::string text = shape.mark + "Row " + std::to_string(id) + " —";
    for (int word = 0; word < 6 + id % 9; ++word) {
        text += " ";
        // 17 % 8 is 1, so the words follow one another round the list. ID 1 has 7 words and starts
        // at 31 % 8 = 7: "tab\there", then "alpha" and on to "&lt;tag&gt;". Lengths run from 6 to
        // 14 words.
        text += kWords[static_cast<std::size_t>(id * 31 + word * 17) % kWords.size()];
    }
    return text + ".";
}

std::string Sheet(const BigWorkbookShape& shape, Texts& texts) {
    // The range ends at the last row's real number, gaps included: 1000 rows give A1:F1002. With
    // no rows it is A1:F1, the header alone.
    std::string sheet = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<worksheet xmlns=\"") + kMain +
                        "\"><dimension ref=\"A1:F" + std::to_string(BigWorkbookSheetRow(shape.rows - 1)) +
                        "\"/><sheetData><row r=\"1\">";
    const char* header[] = {"ID", "Name", "Amount", "Active", "Description", "Code"};
    for (int column = 0; column < 6; ++column) {
        sheet += texts.Cell(" r=\"" + Column(column) + "1\"", header[column]);
    }
    sheet += "</row>";
    for (int id = 1; id <= shape.rows; ++id) {
        const std::string row = std::to_string(BigWorkbookSheetRow(id - 1));
        // Every fifth ID leaves the references off all its cells, so a reader must count columns
        // itself. That works because each row writes all six cells in order.
        const auto ref = [&](int column) {
            return id % 5 == 0 ? std::string() : " r=\"" + Column(column) + row + "\"";
        };
        // A row follows the one before it when it has no reference; after a skipped number it must have one.
        sheet += id % 7 == 0 && id % 1000 != 0 ? "<row>" : "<row r=\"" + row + "\">";
        sheet += "<c" + ref(0) + "><v>" + std::to_string(id) + "</v></c>";
        sheet += texts.Cell(ref(1), kNames[static_cast<std::size_t>(id) % kNames.size()]);
        sheet += "<c" + ref(2) + "><v>" + std::to_string(id * 37 % 100000) + ".25</v></c>";
        sheet += "<c" + ref(3) + " t=\"b\"><v>" + std::to_string(id % 2) + "</v></c>";
        sheet += texts.Cell(ref(4), Description(shape, id));
        // ID 1 gets the text "K-7919", ID 2 the number 15838. The product fits an int up to ID
        // 271181.
        sheet += id % 2 == 1 ? texts.Cell(ref(5), "K-" + std::to_string(id * 7919 % 1000000))
                             : "<c" + ref(5) + "><v>" + std::to_string(id * 7919 % 1000000) + "</v></c>";
        sheet += "</row>";
    }
    return sheet + "</sheetData></worksheet>";
}

void Check(bool ok, const char* what) {
    if (!ok) {
        throw std::runtime_error(what);
    }
}

} // namespace

std::uint32_t BigWorkbookSheetRow(int index) {
    const int id = index + 1;
    // The header takes row 1, and each full thousand skips one more number: ID 999 is on row 1000,
    // ID 1000 on row 1002, ID 1001 on row 1003.
    return static_cast<std::uint32_t>(id + 1 + id / 1000);
}

void WriteBigWorkbook(const std::filesystem::path& file, const BigWorkbookShape& shape) {
    Texts texts(shape.inlineStrings);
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
    };
    // Must come before texts.Part() below, since writing the sheet is what collects the strings.
    parts["xl/worksheets/data.xml"] = Sheet(shape, texts);
    if (!shape.inlineStrings) {
        parts["xl/strings.xml"] = texts.Part();
    }
    int error = 0;
    zip_t* archive = zip_open(file.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    Check(archive != nullptr, "zip_open failed");
    for (const auto& [name, data] : parts) {
        // The 0 leaves the bytes owned by parts: libzip reads them only in zip_close, so parts
        // must stay alive and unchanged until then.
        zip_source_t* part = zip_source_buffer(archive, data.data(), data.size(), 0);
        const zip_int64_t index = zip_file_add(archive, name.c_str(), part, ZIP_FL_ENC_UTF_8);
        Check(index >= 0, "zip_file_add failed");
        Check(zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                                       shape.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0) == 0,
              "zip_set_file_compression failed");
    }
    Check(zip_close(archive) == 0, "zip_close failed");
}

std::uint64_t PackedDataOffset(const std::filesystem::path& file, const std::string& partName) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Zip numbers are little-endian: bytes 2C 01 give 300. The unsigned char step keeps bytes from
    // 80 up from turning negative, and at() throws if the header is cut short.
    const auto number = [&](std::size_t at) {
        return static_cast<std::size_t>(static_cast<unsigned char>(bytes.at(at))) |
               static_cast<std::size_t>(static_cast<unsigned char>(bytes.at(at + 1))) << 8;
    };
    // The signature may also turn up inside packed data, so a hit counts only if the part's name
    // follows. A file that cannot be read gives no bytes and ends in the error below.
    for (std::size_t at = bytes.find("PK\x03\x04"); at != std::string::npos; at = bytes.find("PK\x03\x04", at + 1)) {
        const std::size_t nameLength = number(at + 26);
        if (bytes.compare(at + 30, nameLength, partName) == 0) {
            // The fixed header is 30 bytes, then come the name and the extra field. A 22-letter
            // name without extra field puts the data 52 bytes after the signature.
            return at + 30 + nameLength + number(at + 28);
        }
    }
    throw std::runtime_error("no local header for " + partName);
}

} // namespace quenlo
