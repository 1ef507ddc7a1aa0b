// Checks CellText against format_table.tsv: texts LibreOffice Calc renders for values under number
// formats, with Excel's documented behaviour where the two differ (see make_format_table.py).

#include "cellformat/CellText.h"

#include <charconv>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace quenlo {
namespace {

// Renders each row of a tab-separated table through CellText and compares the result with the text
// the row expects. LoadTable reads the file line by line, SplitTabs cuts a line into unescaped
// fields, and the test builds a number format and a cell from each row. A row keeps its line
// number so that a mismatch can be found in the table.
struct TableRow {
    int line = 0;
    bool date1904 = false;
    double value = 0;
    std::string format;
    std::string expected;
    std::string note;
};

// A backslash before any character but t and n gives that character, so a doubled backslash
// becomes one; a lone backslash at the end of the field stays.
std::string Unescape(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 1 < field.size()) {
            const char next = field[++i];
            out += next == 't' ? '\t' : next == 'n' ? '\n' : next;
        } else {
            out += field[i];
        }
    }
    return out;
}

// Cuts first and unescapes afterwards, so a tab written as an escape does not split its field.
std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream stream(line);
    std::string field;
    while (std::getline(stream, field, '\t')) {
        fields.push_back(Unescape(field));
    }
    // getline gives no field after a last tab. Without this, a row ending in an empty expected
    // text would have four fields and be refused.
    if (!line.empty() && line.back() == '\t') {
        fields.emplace_back();
    }
    return fields;
}

std::vector<TableRow> LoadTable() {
    std::ifstream in(QUENLO_CELLTEXT_DATA "/format_table.tsv");
    std::vector<TableRow> rows;
    std::string line;
    // Blank and comment lines are counted too, so the number is the one an editor shows.
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.empty() || line.front() == '#') {
            continue;
        }
        const std::vector<std::string> f = SplitTabs(line);
        if (f.size() < 5) {
            ADD_FAILURE() << "format_table.tsv:" << number << ": too few columns";
            continue;
        }
        TableRow row{number, f[0] == "1904", 0.0, f[2], f[4], f.size() > 5 ? f[5] : ""};
        std::from_chars(f[1].data(), f[1].data() + f[1].size(), row.value);
        rows.push_back(std::move(row));
    }
    return rows;
}

// The table was rendered under en-US settings.
const FormatLocale EnUs{}; // the defaults are en-US

TEST(CellTextTable, MatchesTheSpreadsheetsTexts) {
    const std::vector<TableRow> rows = LoadTable();
    // A file that does not open gives no rows, and the loop would then pass without comparing
    // anything.
    ASSERT_GT(rows.size(), 1000u) << "format_table.tsv missing or truncated";
    int failures = 0;
    for (const TableRow& row : rows) {
        NumberFormat format;
        if (row.format.starts_with("id:")) {
            format.id = static_cast<std::uint32_t>(std::stoul(row.format.substr(3)));
        } else {
            format.id = 164;
            format.code = row.format;
        }
        const CellValue cell{CellValue::Kind::Number, row.value, {}, &format};
        const std::string actual = CellText(cell, WorkbookFormatting{row.date1904}, EnUs);
        if (actual != row.expected) {
            ++failures;
            ADD_FAILURE() << "line " << row.line << ": " << row.value << " as [" << row.format << "] gave [" << actual
                          << "], expected [" << row.expected << "]" << (row.note.empty() ? "" : " (") << row.note
                          << (row.note.empty() ? "" : ")");
        }
    }
    EXPECT_EQ(failures, 0);
}

} // namespace
} // namespace quenlo
