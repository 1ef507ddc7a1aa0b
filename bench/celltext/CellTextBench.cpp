// Prints what turning cells into their shown text costs: per 100,000 cells of the bench workbook's
// formats (#,##0.00, yyyy-mm-dd, 00000, 0.00, General, truth values), and, given a workbook, how much
// it adds to a list fill of each column (goal: under 20 %).
//   bench_celltext [WORKBOOK [runs]]   (make one with bench/celltext/make_bench_workbook.py)
#include "cellformat/CellText.h"
#include "workbook/SheetRecordset.h"
#include "workbook/WorkbookConnection.h"
#include "workbook/WorkbookError.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace quenlo;
using Clock = std::chrono::steady_clock;

// Converts to a floating-point duration, so fractions of a millisecond survive.
double Milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Each CellValue points at the format held here, so the columns must outlive the cells made from
// them.
struct Column {
    const char* name;
    NumberFormat format;
    CellValue::Kind kind;
};

// Values spread like real data: amounts, dates of two decades, codes, measures, counters.
double SampleValue(std::size_t column, std::size_t row) {
    const double r = static_cast<double>(row);
    switch (column) {
    case 0:
        // The remainder keeps the amounts between 17.50 and 10,017.52; row 1 gives 17.5 + 79.19 =
        // 96.69.
        return 17.5 + static_cast<double>((row * 7919) % 1000003) / 100.0;
    case 1:
        // Gives whole day numbers from 38000 to 45299, in steps of 31 that wrap round.
        return 38000 + static_cast<double>((row * 31) % 7300);
    case 2:
        // Small rows give short numbers, so the zero padding gets exercised: row 1 gives 97, to be
        // shown with five digits.
        return static_cast<double>((row * 97) % 100000);
    case 3:
        return r / 7.0;
    case 4:
        return r * 1.25 + 0.1;
    default:
        // Alternates 0 and 1, the two truth values.
        return static_cast<double>(row % 2);
    }
}

void SyntheticCells(std::size_t rows, int runs) {
    const std::vector<Column> columns = {
        {"#,##0.00", {164, "#,##0.00"}, CellValue::Kind::Number},
        {"yyyy-mm-dd", {165, "yyyy-mm-dd"}, CellValue::Kind::Number},
        {"00000", {166, "00000"}, CellValue::Kind::Number},
        {"0.00", {2, {}}, CellValue::Kind::Number},
        {"General", {0, {}}, CellValue::Kind::Number},
        {"TRUE/FALSE", {0, {}}, CellValue::Kind::Boolean},
    };
    const WorkbookFormatting formatting;
    // One cache serves all columns and runs, so what it keeps from a first run is there for the
    // later ones, and the best run reflects that.
    FormatCache cache;
    std::printf("Synthetic cells, %zu rows, best of %d runs:\n", rows, runs);
    double mixedBest = 1e300;
    // Runs one step past the last column: 0 to 5 time a single format each, 6 times the mix.
    for (std::size_t c = 0; c <= columns.size(); ++c) {
        double best = 1e300;
        std::size_t bytes = 0;
        for (int run = 0; run < runs; ++run) {
            bytes = 0;
            const auto start = Clock::now();
            for (std::size_t row = 0; row < rows; ++row) {
                // c == columns.size(): the six formats interleaved, as a row-by-row read meets them.
                const std::size_t col = c < columns.size() ? c : row % columns.size();
                const CellValue value{columns[col].kind, SampleValue(col, row), {}, &columns[col].format};
                // Summing the lengths gives every text a use, so the optimiser cannot drop the
                // work being timed.
                bytes += CellText(value, formatting, cache).size();
            }
            best = std::min(best, Milliseconds(Clock::now() - start));
        }
        const char* name = c < columns.size() ? columns[c].name : "mixed, interleaved";
        // Scales the best run to a common size: 20 ms for 100,000 rows prints as 20 ms per 100k
        // cells and 200 ns per cell. rows must not be 0.
        std::printf("  %-20s %8.2f ms per 100k cells  %6.1f ns/cell  (%zu bytes of text)\n", name,
                    best * 100000.0 / static_cast<double>(rows), best * 1e6 / static_cast<double>(rows), bytes);
        mixedBest = c == columns.size() ? best : mixedBest;
    }
}

// One list fill: open the sheet for one column and read every row's value, as text or not.
double ListFill(const std::string& path, const std::string& column, bool asText, std::size_t& rows) {
    // The clock starts before the workbook is opened, so opening and reading the sheet count as
    // part of the fill.
    const auto start = Clock::now();
    WorkbookConnection connection;
    connection.Open(path);
    SheetRecordset recordset;
    recordset.Open(SheetQuery::Columns({column}), connection);
    recordset.MoveFirst();
    rows = recordset.RecordCount();
    std::size_t bytes = 0;
    // Fetched once, then read after each MoveNext, so the loop times reading values and not
    // looking up the column.
    const Field field = recordset.Fields().Item(column);
    for (std::size_t i = 0; i < rows; ++i) {
        bytes += asText ? field.Text().size() : static_cast<std::size_t>(field.Value().kind);
        recordset.MoveNext();
    }
    const double ms = Milliseconds(Clock::now() - start);
    // The comparison only gives bytes a use, so the reads cannot be optimised away; a real sum
    // does not reach that value, and ms is returned.
    return bytes == static_cast<std::size_t>(-1) ? 0 : ms;
}

// Collects the column names first, over a connection that is closed before any timing, so each
// measured fill opens the workbook itself. A workbook that cannot be read here is reported and
// gives exit code 1.
int ListFills(const std::string& path, int runs) {
    std::vector<std::string> names;
    try {
        WorkbookConnection connection;
        connection.Open(path);
        SheetRecordset recordset;
        recordset.Open(SheetQuery::AllColumns(), connection);
        for (int i = 0; i < recordset.Fields().Count(); ++i) {
            names.push_back(recordset.Fields().Item(i).Name());
        }
    } catch (const WorkbookError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::printf("List fill of each column of %s, best of %d runs (goal: text adds under 20 %%):\n", path.c_str(), runs);
    for (const std::string& name : names) {
        double raw = 1e300;
        double text = 1e300;
        std::size_t rows = 0;
        for (int run = 0; run < runs; ++run) {
            // The two kinds of fill alternate within a run, so a warming disk cache or a busy
            // machine affects both and not just one.
            raw = std::min(raw, ListFill(path, name, false, rows));
            text = std::min(text, ListFill(path, name, true, rows));
        }
        // The added share is relative to the fill without text: 200 ms raw and 230 ms with text
        // print 15 %. Noise can make it negative.
        std::printf("  %-16s %zu rows: values %8.2f ms, texts %8.2f ms, added %5.1f %%\n", name.c_str(), rows, raw,
                    text, (text - raw) * 100.0 / raw);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is no number, which max raises to 1, so at least one run is
    // timed. The count is the second argument and thus needs a workbook before it.
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    SyntheticCells(100000, runs);
    return argc > 1 ? ListFills(argv[1], runs) : 0;
}
