// quenlo-sheet: prints what the tool would list and type from a workbook.
//   quenlo-sheet WORKBOOK [--sheet NAME]                      names, then every data row
//   quenlo-sheet WORKBOOK [--sheet NAME] --column NAME        names, then that column (the entry list)
//   quenlo-sheet WORKBOOK [--sheet NAME] --key COLUMN --entry TEXT [--occurrence K]
//                                                             names, then the row the record query finds
// --locale NAME (de_DE, fr_CH, en_US, C) shows numbers, dates and truth values as under that locale; without
// it, under the user's own. Cells are separated by tabs; tab, newline, carriage return and backslash inside a cell are written as
// \t, \n, \r and \\. Exit status: 0 done, 1 the workbook could not be read (message on stderr), 2 usage.

#include "CommandLine.h"
#include "cellformat/BuiltinFormats.h"
#include "workbook/SheetRecordset.h"
#include "workbook/WorkbookConnection.h"
#include "workbook/WorkbookError.h"

#include <charconv>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace quenlo;

struct Options {
    std::string workbook;
    std::string sheet = "Sheet1";
    std::optional<std::string> column;
    std::optional<std::string> key;
    std::optional<std::string> entry;
    std::size_t occurrence = 1;
    std::optional<std::string> locale;
};

constexpr const char* kUsage =
    "usage: quenlo-sheet WORKBOOK [--sheet NAME] [--locale NAME] [--column NAME | --key COLUMN --entry TEXT "
    "[--occurrence K]]\n";

bool ParseOccurrence(std::string_view text, std::size_t& value) {
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size() && value > 0;
}

std::optional<Options> ParseArguments(int argc, char** argv) {
    Options options;
    bool haveWorkbook = false;
    bool haveOccurrence = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool takesValue =
            arg == "--sheet" || arg == "--column" || arg == "--key" || arg == "--entry" || arg == "--occurrence" ||
            arg == "--locale";
        if (takesValue && i + 1 >= argc) {
            return std::nullopt;
        }
        if (arg == "--sheet") {
            options.sheet = argv[++i];
        } else if (arg == "--locale") {
            options.locale = argv[++i];
        } else if (arg == "--column") {
            options.column = argv[++i];
        } else if (arg == "--key") {
            options.key = argv[++i];
        } else if (arg == "--entry") {
            options.entry = argv[++i];
        } else if (arg == "--occurrence") {
            haveOccurrence = true;
            if (!ParseOccurrence(argv[++i], options.occurrence)) {
                return std::nullopt;
            }
        } else if (arg.starts_with("--") || haveWorkbook) {
            return std::nullopt;
        } else {
            options.workbook = arg;
            haveWorkbook = true;
        }
    }
    const bool record = options.key || options.entry;
    if (!haveWorkbook || (record && (!options.key || !options.entry || options.column)) ||
        (haveOccurrence && !record)) {
        return std::nullopt;
    }
    return options;
}

std::string Escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            out += c;
        }
    }
    return out;
}

void PrintLine(const std::vector<std::string>& cells, std::string& out) {
    for (std::size_t i = 0; i < cells.size(); ++i) {
        out += i == 0 ? "" : "\t";
        out += Escaped(cells[i]);
    }
    out += '\n';
    if (out.size() > (1u << 20)) {
        std::fwrite(out.data(), 1, out.size(), stdout);
        out.clear();
    }
}

void Print(const Options& options) {
    WorkbookConnection connection;
    connection.Open(std::filesystem::path(std::u8string(options.workbook.begin(), options.workbook.end())));
    SheetRecordset recordset;
    if (options.key) {
        recordset.Open(RecordQuery{*options.key, *options.entry, options.occurrence, options.sheet}, connection);
    } else {
        SheetQuery query;
        query.sheet = options.sheet;
        if (options.column) {
            query.columns = std::vector<std::string>{*options.column};
        }
        recordset.Open(query, connection);
    }
    std::string out;
    std::vector<std::string> names;
    const FieldList fields = recordset.Fields();
    for (int i = 0; i < fields.Count(); ++i) {
        names.push_back(fields.Item(i).Name());
    }
    PrintLine(names, out);
    if (options.key) {
        PrintLine(recordset.RowTexts(), out); // fails with the "no row" message when nothing matched
    }
    const int only = options.column ? fields.Item(*options.column).Ordinal() : -1;
    for (; !options.key && !recordset.Eof(); recordset.MoveNext()) {
        PrintLine(only >= 0 ? std::vector<std::string>{fields.Item(only).Text()} : recordset.RowTexts(), out);
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
}

} // namespace

int main(int argc, char** argv) {
    UseBinaryOutput();
    std::vector<std::string> arguments = Utf8Arguments(argc, argv);
    std::vector<char*> pointers;
    for (std::string& argument : arguments) {
        pointers.push_back(argument.data());
    }
    const auto options = ParseArguments(static_cast<int>(pointers.size()), pointers.data());
    if (!options) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (options->locale) {
        try {
            UseFormatLocale(FormatLocaleNamed(*options->locale));
        } catch (const std::invalid_argument& error) {
            std::fprintf(stderr, "%s\n%s", error.what(), kUsage);
            return 2;
        }
    }
    try {
        Print(*options);
    } catch (const WorkbookError& error) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
