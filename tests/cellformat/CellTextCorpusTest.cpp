// The real workbooks of the shared corpus, read by the reader and turned into text, show what
// LibreOffice Calc shows for them (corpus_texts.tsv, made by make_corpus_texts.py), cell for cell,
// except the cells corpus_exceptions.tsv lists with the reason.

#include "cellformat/CellText.h"
#include "workbook/SheetRecordset.h"
#include "workbook/WorkbookConnection.h"
#include "workbook/WorkbookError.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace quenlo {
namespace {

namespace fs = std::filesystem;

// LibreOffice wrote cells too long to keep as this, and they are not compared.
const std::string NotCompared = "\x01";
// The texts hold the first columns of each sheet only.
constexpr std::size_t ColumnsKept = 30;

struct Expected {
    std::string path;
    std::string sheet;
    std::vector<std::vector<std::string>> rows; // first row: the header
};

std::vector<std::string> SplitRow(const std::string& line) {
    std::vector<std::string> cells(1);
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\t') {
            cells.emplace_back();
        } else if (line[i] == '\\' && i + 1 < line.size()) {
            const char next = line[++i];
            if (next == '?') {
                cells.back() = NotCompared;
            } else {
                cells.back() += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
            }
        } else {
            cells.back() += line[i];
        }
    }
    if (cells.size() == 1 && cells[0].empty()) {
        cells.clear();
    }
    return cells;
}

std::vector<Expected> LoadExpected() {
    std::ifstream in(QUENLO_CELLTEXT_DATA "/corpus_texts.tsv");
    std::vector<Expected> books;
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with("@\t")) {
            const std::vector<std::string> f = SplitRow(line);
            books.push_back({f.size() > 1 ? f[1] : "", f.size() > 2 ? f[2] : "", {}});
        } else if (!books.empty()) {
            books.back().rows.push_back(SplitRow(line));
        }
    }
    return books;
}

// An exception: a workbook, a cell (1-based row and column of the compared range, or "*") and why.
struct Exception {
    std::string path;
    std::string row;
    std::string column;
    std::string reason;
    bool used = false;

    bool Covers(const std::string& p, std::size_t r, std::size_t c) const {
        return p == path && (row == "*" || row == std::to_string(r)) && (column == "*" || column == std::to_string(c));
    }
};

std::vector<Exception> LoadExceptions() {
    std::ifstream in(QUENLO_CELLTEXT_DATA "/corpus_exceptions.tsv");
    std::vector<Exception> exceptions;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line.front() == '#') {
            continue;
        }
        std::vector<std::string> f;
        std::stringstream stream(line);
        for (std::string field; std::getline(stream, field, '\t');) {
            f.push_back(field);
        }
        if (f.size() >= 4) {
            exceptions.push_back({f[0], f[1], f[2], f[3]});
        }
    }
    return exceptions;
}

// The compared range as the reader sees it: the header names, then each data row as shown.
std::vector<std::vector<std::string>> ReadAsShown(const fs::path& file, const std::string& sheet, std::size_t rows) {
    static const FormatLocale EnUs{}; // LibreOffice rendered under en-US, the defaults
    WorkbookConnection connection;
    connection.Open(file);
    SheetRecordset recordset;
    SheetQuery query;
    query.sheet = sheet;
    recordset.Open(query, connection);
    std::vector<std::vector<std::string>> out(1);
    const int count = recordset.Fields().Count();
    for (int i = 0; i < count; ++i) {
        out[0].push_back(recordset.Fields().Item(i).Name());
    }
    for (; !recordset.Eof() && out.size() < rows; recordset.MoveNext()) {
        std::vector<std::string>& row = out.emplace_back();
        for (int i = 0; i < count; ++i) {
            row.push_back(CellText(recordset.Fields().Item(i).Value(), recordset.Formatting(), EnUs));
        }
    }
    return out;
}

std::string At(const std::vector<std::vector<std::string>>& rows, std::size_t r, std::size_t c) {
    return r < rows.size() && c < rows[r].size() ? rows[r][c] : std::string();
}

TEST(CellTextCorpus, ShowsWhatLibreOfficeShows) {
    const fs::path corpus(QUENLO_CORPUS_DIR);
    if (!fs::is_directory(corpus)) {
        GTEST_SKIP() << "no corpus at " << corpus << " (the shared folder beside the clone)";
    }
    const std::vector<Expected> books = LoadExpected();
    ASSERT_GT(books.size(), 600u) << "corpus_texts.tsv missing or truncated";
    std::vector<Exception> exceptions = LoadExceptions();
    const char* reportPath = std::getenv("QUENLO_CORPUS_REPORT"); // every mismatch, for reviewing the list
    std::ofstream report(reportPath ? reportPath : "/dev/null");
    std::size_t compared = 0, excused = 0, unexplained = 0;
    for (const Expected& book : books) {
        std::vector<std::vector<std::string>> actual;
        try {
            actual = ReadAsShown(corpus / book.path, book.sheet, book.rows.size());
        } catch (const WorkbookError& e) {
            actual = {{std::string("(refused: ") + e.what() + ")"}};
        }
        for (std::size_t r = 0; r < std::max(book.rows.size(), actual.size()); ++r) {
            const std::size_t width =
                std::max(r < book.rows.size() ? book.rows[r].size() : 0, r < actual.size() ? actual[r].size() : 0);
            for (std::size_t c = 0; c < std::min(width, ColumnsKept); ++c) {
                const std::string want = At(book.rows, r, c);
                const std::string got = At(actual, r, c);
                // Empty header cells get "F<n>" names; LibreOffice shows them empty.
                if (want == NotCompared || (r == 0 && want.empty() && got == "F" + std::to_string(c + 1))) {
                    continue;
                }
                ++compared;
                if (want == got) {
                    continue;
                }
                report << book.path << '\t' << r + 1 << '\t' << c + 1 << "\t[" << want << "]\t[" << got << "]\n";
                bool covered = false;
                for (Exception& e : exceptions) {
                    if (e.Covers(book.path, r + 1, c + 1)) {
                        e.used = covered = true;
                    }
                }
                if (covered) {
                    ++excused;
                } else if (++unexplained <= 50) {
                    ADD_FAILURE() << book.path << " row " << r + 1 << " column " << c + 1 << ": LibreOffice shows ["
                                  << want << "], we show [" << got << "]";
                }
            }
        }
    }
    // A listed cell that matches now (the reader learned something) is reported, not failed.
    for (const Exception& e : exceptions) {
        if (!e.used) {
            std::printf("corpus_exceptions.tsv: %s %s/%s matches now, the entry can go\n", e.path.c_str(),
                        e.row.c_str(), e.column.c_str());
        }
    }
    std::printf("%zu cells compared in %zu workbooks, %zu differ as listed\n", compared, books.size(), excused);
    EXPECT_EQ(unexplained, 0u);
}

} // namespace
} // namespace quenlo
