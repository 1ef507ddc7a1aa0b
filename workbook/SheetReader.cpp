// The sheet scan: one streaming pass over the worksheet part. It finds the used range (the smallest
// rectangle holding every non-empty cell), takes its first row as the header, and keeps the cells of the
// columns a query asked for. Shared-string cells keep their index until the one pass over the shared
// strings that follows, which reads only the texts that were kept.

#include "cellformat/CellText.h"
#include "workbook/Failure.h"
#include "workbook/OoxmlText.h"
#include "workbook/SharedStringFollower.h"
#include "workbook/SharedStrings.h"
#include "workbook/SheetData.h"
#include "workbook/SheetPlaces.h"
#include "workbook/StringItem.h"
#include "workbook/WorkbookPackage.h"
#include "workbook/XmlScanner.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <unordered_map>

namespace quenlo {

namespace {

using Kind = CellValue::Kind;
using Token = XmlScanner::Token;

constexpr std::uint32_t kMaxRows = 1048576;
constexpr std::uint32_t kMaxColumns = 16384;
constexpr std::uint32_t kFollowStep = 4096; // strings the follower is let pass at a time
// Learned places: a resume point about every 4 MB inflated, a row or string start about every 1 MB, so
// a look-up inflates at most about 5 MB of each part.
constexpr std::uint64_t kPointSpacing = 4u << 20;
constexpr std::uint64_t kMarkSpacing = 1u << 20;

enum class CellType { Number, Shared, FormulaText, Inline, Boolean, Error, IsoDate, Unknown };

CellType TypeOf(std::string_view t) {
    if (t.empty() || t == "n") {
        return CellType::Number;
    }
    if (t == "s") {
        return CellType::Shared;
    }
    if (t == "str") {
        return CellType::FormulaText;
    }
    if (t == "inlineStr") {
        return CellType::Inline;
    }
    if (t == "b") {
        return CellType::Boolean;
    }
    if (t == "e") {
        return CellType::Error;
    }
    return t == "d" ? CellType::IsoDate : CellType::Unknown;
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

bool ParseNumber(std::string_view text, double& value) {
    text = Trimmed(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size() && std::isfinite(value);
}

template <typename T> bool ParseUnsigned(std::string_view text, T& value) {
    text = Trimmed(text);
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
long DaysFromCivil(long y, unsigned m, unsigned d) {
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long>(doe) - 719468;
}

bool Digits(std::string_view text, std::size_t at, std::size_t count, unsigned& value) {
    if (at + count > text.size()) {
        return false;
    }
    return ParseUnsigned(text.substr(at, count), value);
}

// An ISO 8601 duration such as "PT24H0M0.000S" or "P1DT2H" (strict workbooks store times so) in days.
bool ParseIsoDuration(std::string_view text, double& days) {
    text = Trimmed(text);
    if (text.size() < 2 || text[0] != 'P') {
        return false;
    }
    double seconds = 0;
    bool timePart = false;
    std::size_t at = 1;
    while (at < text.size()) {
        if (text[at] == 'T') {
            timePart = true;
            ++at;
            continue;
        }
        double amount = 0;
        const auto result = std::from_chars(text.data() + at, text.data() + text.size(), amount);
        if (result.ec != std::errc() || result.ptr == text.data() + text.size()) {
            return false;
        }
        at = static_cast<std::size_t>(result.ptr - text.data());
        const char unit = text[at++];
        if (unit == 'D' && !timePart) {
            seconds += amount * 86400;
        } else if (unit == 'W' && !timePart) {
            seconds += amount * 7 * 86400;
        } else if (unit == 'H' && timePart) {
            seconds += amount * 3600;
        } else if (unit == 'M' && timePart) {
            seconds += amount * 60;
        } else if (unit == 'S' && timePart) {
            seconds += amount;
        } else {
            return false; // years and months have no fixed length
        }
    }
    days = seconds / 86400;
    return std::isfinite(days);
}

// An ISO 8601 date and/or time ("2024-03-01", "2024-03-01T10:30:00", "10:30:00") as a serial number.
bool ParseIsoDate(std::string_view text, bool date1904, double& serial, bool& withTime) {
    text = Trimmed(text);
    double days = 0;
    std::size_t at = 0;
    unsigned y = 0, mo = 0, d = 0;
    if (text.size() >= 10 && text[4] == '-' && text[7] == '-') {
        if (!Digits(text, 0, 4, y) || !Digits(text, 5, 2, mo) || !Digits(text, 8, 2, d) || mo < 1 || mo > 12 || d < 1 ||
            d > 31) {
            return false;
        }
        const long epoch = date1904 ? DaysFromCivil(1904, 1, 1) : DaysFromCivil(1899, 12, 30);
        const long day = DaysFromCivil(y, mo, d);
        days = static_cast<double>(day - epoch);
        // The 1900 system counts a 29 February 1900 that never was: earlier days are one less.
        if (!date1904 && day < DaysFromCivil(1900, 3, 1)) {
            days -= 1;
        }
        at = 10;
        if (at < text.size() && text[at] == 'T') {
            ++at;
        }
    }
    withTime = false;
    unsigned h = 0, mi = 0, s = 0;
    if (at + 5 <= text.size() && text[at + 2] == ':') {
        if (!Digits(text, at, 2, h) || !Digits(text, at + 3, 2, mi)) {
            return false;
        }
        at += 5;
        if (at + 3 <= text.size() && text[at] == ':' && Digits(text, at + 1, 2, s)) {
            at += 3;
        }
        withTime = true;
    }
    double fraction = 0;
    if (at < text.size() && text[at] == '.') {
        const std::size_t begin = at;
        while (++at < text.size() && text[at] >= '0' && text[at] <= '9') {
        }
        std::from_chars(text.data() + begin, text.data() + at, fraction);
    }
    if (at == 0 || h > 24 || mi > 59 || s > 60) {
        return false;
    }
    serial = days + (h * 3600.0 + mi * 60.0 + s + fraction) / 86400.0;
    return true;
}

// Column (0-based) and whether it parsed, from a cell reference such as "AB12".
bool ParseCellColumn(std::string_view reference, std::uint32_t& column) {
    std::uint32_t value = 0;
    std::size_t i = 0;
    while (i < reference.size() && i < 4) {
        char c = reference[i];
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
        if (c < 'A' || c > 'Z') {
            break;
        }
        value = value * 26 + static_cast<std::uint32_t>(c - 'A' + 1);
        ++i;
    }
    if (i == 0 || value > kMaxColumns) {
        return false;
    }
    column = value - 1;
    return true;
}

bool IsLetter(std::string_view text) {
    return !text.empty() && ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
}

// Which of a set of shared-string indices are needed, and each one's rank among them.
class IndexSet {
public:
    void Reset(std::uint64_t bound) {
        words_.assign(static_cast<std::size_t>((bound + 63) / 64), 0);
        ranks_.clear();
        last_ = 0;
        any_ = false;
    }
    void Add(std::uint32_t index) {
        words_[index / 64] |= std::uint64_t{1} << (index % 64);
        last_ = std::max(last_, index);
        any_ = true;
    }
    bool Has(std::uint32_t index) const {
        return index / 64 < words_.size() && ((words_[index / 64] >> (index % 64)) & 1u) != 0;
    }
    void Finish() {
        ranks_.resize(words_.size());
        std::uint32_t total = 0;
        for (std::size_t i = 0; i < words_.size(); ++i) {
            ranks_[i] = total;
            total += static_cast<std::uint32_t>(std::popcount(words_[i]));
        }
    }
    std::uint32_t Rank(std::uint32_t index) const {
        const std::uint64_t below = (std::uint64_t{1} << (index % 64)) - 1;
        return ranks_[index / 64] + static_cast<std::uint32_t>(std::popcount(words_[index / 64] & below));
    }
    bool Any() const { return any_; }
    std::vector<std::uint32_t> Members() const {
        std::vector<std::uint32_t> members;
        for (std::size_t i = 0; i < words_.size(); ++i) {
            for (std::uint64_t word = words_[i]; word != 0; word &= word - 1) {
                members.push_back(static_cast<std::uint32_t>(i * 64 + std::countr_zero(word)));
            }
        }
        return members;
    }
    std::uint32_t Last() const { return last_; }

private:
    std::vector<std::uint64_t> words_;
    std::vector<std::uint32_t> ranks_;
    std::uint32_t last_ = 0;
    bool any_ = false;
};

// The elements open around the current start tag, outermost first.
std::vector<std::string> EnclosingNames(const XmlScanner& scanner) {
    std::vector<std::string> names = scanner.OpenNames();
    if (!scanner.SelfClosing() && !names.empty()) {
        names.pop_back();
    }
    return names;
}

std::string OpeningTags(const std::vector<std::string>& names) {
    std::string tags;
    for (const std::string& name : names) {
        tags.append(1, '<').append(name).append(1, '>');
    }
    return tags;
}

// The message of a look-up whose places no longer fit the file; the caller reads the whole sheet then.
[[noreturn]] void ThrowChanged(const WorkbookPackage& package) {
    throw WorkbookError(WorkbookError::Reason::Other, "The workbook " + Quoted(package.DisplayName()) +
                                                          " has changed since its entries were listed.");
}

class SheetScanner {
public:
    SheetScanner(const WorkbookPackage& package, const SheetEntry& sheet, const SheetScanRequest& request)
        : package_(package), sheet_(sheet), request_(request), columnOf_(kMaxColumns, -1),
          hasHeader_(kMaxColumns, false) {
        data_.styles = package.Styles();
        data_.formatting = package.Formatting();
        // A shared-string index can never exceed the number of items the part could hold (<si/> is 5 bytes).
        // The claimed size is bounded by the limit, beyond which the part is refused anyway.
        if (package.SharedStringsEntry()) {
            const std::uint64_t claimed = package.Archive().DeclaredSize(*package.SharedStringsEntry());
            sharedBound_ = std::min(claimed, package.Limits().streamedPartBytes) / 5 + 1;
        }
        retainAll_ = !request.columns.has_value();
        if (request.match && request.match->occurrence > 0) {
            match_ = &*request.match;
        }
    }

    SheetData Run() {
        if (request_.resume != nullptr) {
            return Resume(*request_.resume);
        }
        auto stream = OpenSheet();
        XmlScanner scanner(*stream, sheet_.partName, package_.DisplayName(), package_.Limits().longestXmlToken);
        scanner_ = &scanner;
        for (auto token = scanner.Next(); token != Token::End; token = scanner.Next()) {
            if (token == Token::StartTag && scanner.Name() == "sheetData") {
                ScanSheetData();
                SkipToEnd(scanner); // what follows must still be sound
                break;
            }
        }
        scanner_ = nullptr;
        stream.reset();
        Finish();
        if (learning_) {
            FinishLearning();
        }
        return std::move(data_);
    }

    // The sheet's stream; for a list fill that learns places, one that notes resume points as it
    // inflates. A sheet that cannot be read raw gives no places.
    std::unique_ptr<ByteSource> OpenSheet() {
        const ZipArchive& archive = package_.Archive();
        const std::uint64_t entry = package_.Entry(sheet_.partName);
        const std::uint64_t limit = package_.Limits().streamedPartBytes;
        const auto raw = request_.learnPlaces ? archive.Raw(entry) : std::nullopt;
        if (!raw) {
            return archive.OpenPrefetchStream(entry, limit);
        }
        learning_ = true;
        if (raw->stored) {
            sheetPlaces_.emplace().raw = *raw;
            return archive.OpenPrefetchStream(entry, limit);
        }
        return archive.Prefetching(
            entry, std::make_unique<LearningSource>(archive, entry, *raw, kPointSpacing, limit, sheetPlaces_));
    }

    void FinishLearning() {
        if (!sheetPlaces_ || rowMarks_.empty() || headerRow_ == 0) {
            return;
        }
        auto places = std::make_shared<SheetPlaces>();
        places->sheetName = sheet_.name;
        places->sheet = std::move(*sheetPlaces_);
        places->sheetOpen = std::move(sheetOpen_);
        places->rows = std::move(rowMarks_);
        places->headerRow = headerRow_;
        places->minColumn = minColumn_;
        places->maxColumn = maxColumn_;
        places->maxRow = maxRow_;
        places->names = names_;
        data_.places = std::move(places);
    }

    void NoteRowStart(std::uint32_t row) {
        if (scanner_->Transcoded()) {
            learning_ = false;
            return;
        }
        const std::uint64_t at = scanner_->TokenOffset();
        if (rowMarks_.empty()) {
            sheetOpen_ = EnclosingNames(*scanner_);
        } else if (at < rowMarks_.back().offset + kMarkSpacing) {
            return;
        }
        rowMarks_.push_back({at, row, lastRow_});
    }

    // One data row read from the places a list fill learned: the sheet from the last row start before it,
    // with the used range as the fill found it; the shared strings from the item starts before its strings.
    SheetData Resume(const SheetPlaces& places) {
        const ZipArchive& archive = package_.Archive();
        const std::uint64_t entry = package_.Entry(sheet_.partName);
        const auto stringsEntry = package_.SharedStringsEntry();
        const StringPlaces* strings = request_.resumeStrings;
        if (!request_.onlyDataRow || archive.Raw(entry) != places.sheet.raw ||
            (strings != nullptr && (!stringsEntry || archive.Raw(*stringsEntry) != strings->part.raw))) {
            ThrowChanged(package_);
        }
        headerRow_ = places.headerRow;
        headerResolved_ = true;
        minColumn_ = places.minColumn;
        maxColumn_ = places.maxColumn;
        maxRow_ = places.maxRow;
        names_ = places.names;
        retainAll_ = true;
        const std::uint64_t target = std::uint64_t{headerRow_} + 1 + *request_.onlyDataRow;
        if (target <= maxRow_) {
            targetRow_ = static_cast<std::uint32_t>(target);
            const auto after = std::partition_point(places.rows.begin(), places.rows.end(),
                                                    [&](const RowMark& mark) { return mark.row < targetRow_; });
            if (after == places.rows.begin()) {
                ThrowChanged(package_);
            }
            const RowMark& mark = *(after - 1);
            lastRow_ = mark.lastRowBefore;
            auto stream = OpenResumed(archive, entry, places.sheet, mark.offset, OpeningTags(places.sheetOpen));
            XmlScanner scanner(*stream, sheet_.partName, package_.DisplayName(), package_.Limits().longestXmlToken);
            scanner_ = &scanner;
            for (auto token = scanner.Next(); token != Token::End && !done_; token = scanner.Next()) {
                if (token == Token::StartTag && scanner.Name() == "sheetData") {
                    ScanSheetData();
                    break;
                }
            }
            scanner_ = nullptr;
        }
        Finish();
        return std::move(data_);
    }

    // The strings a resumed row needs, each stretch from the item start before it.
    void ReadResumedStrings(const IndexSet& needed, const std::function<void(std::uint32_t, std::string&)>& keep) {
        const StringPlaces& places = *request_.resumeStrings;
        const std::vector<std::uint32_t> wanted = needed.Members();
        if (places.marks.empty() || wanted.back() >= places.count) {
            ThrowMissingSharedString(package_, wanted.back(), places.count);
        }
        const std::string prefix = OpeningTags(places.open);
        const auto& marks = places.marks;
        std::size_t next = 0;
        std::string text;
        while (next < wanted.size()) {
            const auto mark = std::partition_point(marks.begin(), marks.end(),
                                                   [&](const StringMark& at) { return at.index <= wanted[next]; }) -
                              1;
            const std::uint32_t stretchEnd = mark + 1 == marks.end() ? places.count : (mark + 1)->index;
            const std::size_t before = next;
            auto stream =
                OpenResumed(package_.Archive(), *package_.SharedStringsEntry(), places.part, mark->offset, prefix);
            WalkSharedStrings(*stream, package_.SharedStringsPart(), package_.DisplayName(),
                              package_.Limits().longestXmlToken, [&](std::uint32_t at, XmlScanner& scanner) {
                                  const std::uint32_t index = mark->index + at;
                                  const bool want = wanted[next] == index;
                                  ReadStringItem(scanner, text, want);
                                  if (want) {
                                      keep(index, text);
                                      ++next;
                                  }
                                  return next < wanted.size() && wanted[next] < stretchEnd;
                              });
            if (next == before) {
                ThrowChanged(package_);
            }
        }
    }

private:
    static void SkipToEnd(XmlScanner& scanner) {
        while (scanner.Next() != Token::End) {
        }
    }

    void ScanSheetData() {
        while (!done_) {
            const Token token = scanner_->Next();
            if (token == Token::EndTag) {
                return;
            }
            if (token == Token::End) {
                scanner_->Fail("it is cut short");
            }
            if (token != Token::StartTag) {
                continue;
            }
            if (scanner_->Name() == "row") {
                ScanRow();
            } else {
                SkipElement(*scanner_);
            }
        }
    }

    // Between rows and between shared strings: a scan given up ends within one row or string.
    void ThrowIfStopped() const {
        if (request_.stop != nullptr && request_.stop->load(std::memory_order_relaxed)) {
            throw WorkbookError(WorkbookError::Reason::Stopped,
                                "The read of the workbook " + Quoted(package_.DisplayName()) + " was given up.");
        }
    }

    void ScanRow() {
        ThrowIfStopped();
        std::uint32_t row = lastRow_ + 1;
        std::string_view reference;
        if (scanner_->FindAttribute("r", reference) && !ParseUnsigned(reference, row)) {
            scanner_->Fail("a row has a malformed number");
        }
        if (row == 0 || row > kMaxRows) {
            scanner_->Fail("a row lies outside rows 1 to 1048576");
        }
        // Some writers split one row into several row elements of the same number; going back is damage.
        if (row < lastRow_) {
            scanner_->Fail("its rows are out of order");
        }
        if (targetRow_ != 0 && row > targetRow_) {
            done_ = true; // a resumed look-up has its row
            return;
        }
        if (learning_) {
            NoteRowStart(row);
        }
        lastRow_ = row;
        if (headerRow_ != 0 && !headerResolved_ && row > headerRow_) {
            ResolveHeader();
        }
        if (request_.match && headerResolved_) {
            EnterDataRow(row);
        }
        std::uint32_t nextColumn = 0;
        for (;;) {
            const Token token = scanner_->Next();
            if (token == Token::EndTag) {
                break;
            }
            if (token == Token::End) {
                scanner_->Fail("it is cut short");
            }
            if (token != Token::StartTag) {
                continue;
            }
            if (scanner_->Name() == "c") {
                ScanCell(row, nextColumn);
            } else {
                SkipElement(*scanner_);
            }
        }
    }

    void ScanCell(std::uint32_t row, std::uint32_t& nextColumn) {
        XmlScanner& scanner = *scanner_;
        std::uint32_t column = nextColumn;
        std::string_view raw;
        // A reference without column letters (some writers put a bare number) leaves the cell in its place.
        if (scanner.FindAttribute("r", raw) && !ParseCellColumn(raw, column) && IsLetter(raw)) {
            scanner.Fail("a cell lies beyond column XFD");
        }
        if (column >= kMaxColumns) {
            scanner.Fail("a cell lies beyond column XFD");
        }
        nextColumn = column + 1;
        CellType type = CellType::Number;
        if (scanner.FindAttribute("t", raw)) {
            type = TypeOf(raw);
        }
        std::uint32_t style = 0;
        if (scanner.FindAttribute("s", raw) && !ParseUnsigned(raw, style)) {
            style = 0;
        }
        const bool keep = headerRow_ == 0 || headerRow_ == row || Kept(column);
        value_.clear();
        bool inlineText = false;
        for (;;) {
            const Token token = scanner.Next();
            if (token == Token::EndTag) {
                break;
            }
            if (token == Token::End) {
                scanner.Fail("it is cut short");
            }
            if (token != Token::StartTag) {
                continue;
            }
            if (scanner.Name() == "v") {
                scanner.ReadElementText(value_);
            } else if (scanner.Name() == "is") {
                ReadStringItem(scanner, value_, true);
                inlineText = true;
            } else {
                SkipElement(scanner);
            }
        }
        if (inlineText && type != CellType::Shared) {
            type = CellType::Inline;
        }
        const bool textual = type == CellType::Inline || type == CellType::FormulaText || type == CellType::Unknown;
        if (textual ? value_.empty() : Trimmed(value_).empty()) {
            return; // an empty cell: no value
        }
        if (request_.resume == nullptr) {
            NoteNonEmpty(row, column);
        }
        if (keep) {
            KeepCell(row, column, MakeSlot(type, style));
        }
    }

    CellSlot MakeSlot(CellType type, std::uint32_t style) {
        CellSlot slot;
        slot.style = style;
        switch (type) {
        case CellType::Number:
            slot.kind = Kind::Number;
            if (!ParseNumber(value_, slot.number)) {
                scanner_->Fail("a number cell holds \"" + value_.substr(0, 40) + "\"");
            }
            break;
        case CellType::Shared:
            slot.kind = Kind::Text;
            slot.shared = true;
            if (!ParseUnsigned(value_, slot.text) || slot.text >= sharedBound_) {
                ThrowDamaged(package_.DisplayName(), "a cell refers to shared string \"" + value_.substr(0, 20) +
                                                         "\", which the workbook does not have");
            }
            break;
        case CellType::Boolean: {
            const std::string_view text = Trimmed(value_);
            slot.kind = Kind::Boolean;
            slot.number = (text == "1" || text == "true") ? 1.0 : 0.0;
            if (text != "1" && text != "0" && text != "true" && text != "false") {
                scanner_->Fail("a truth value cell holds \"" + value_.substr(0, 40) + "\"");
            }
            break;
        }
        case CellType::IsoDate:
            slot.kind = Kind::Number;
            slot.isoDate = true;
            if (ParseIsoDuration(value_, slot.number)) {
                slot.withTime = true;
            } else if (!ParseIsoDate(value_, data_.formatting.date1904, slot.number, slot.withTime)) {
                scanner_->Fail("a date cell holds \"" + value_.substr(0, 40) + "\"");
            }
            break;
        case CellType::Error:
            slot.kind = Kind::Error;
            slot.text = KeepText();
            break;
        case CellType::FormulaText:
        case CellType::Inline:
        case CellType::Unknown:
            slot.kind = Kind::Text;
            slot.text = KeepText();
            break;
        }
        return slot;
    }

    std::uint32_t KeepText() {
        DecodeOoxmlEscapes(value_);
        if (!IsValidUtf8(value_)) {
            scanner_->Fail("it holds a text that is not valid UTF-8");
        }
        return data_.texts.Add(value_);
    }

    void NoteNonEmpty(std::uint32_t row, std::uint32_t column) {
        if (headerRow_ == 0) {
            headerRow_ = row;
        }
        minColumn_ = std::min(minColumn_, column);
        maxColumn_ = std::max(maxColumn_, column);
        maxRow_ = row;
    }

    bool Kept(std::uint32_t column) const {
        return columnOf_[column] >= 0 || retainAll_ || (retainUnnamed_ && !hasHeader_[column]);
    }

    void KeepCell(std::uint32_t row, std::uint32_t column, const CellSlot& slot) {
        if (row == headerRow_) {
            header_.push_back({column, slot});
            hasHeader_[column] = true;
            return;
        }
        if (request_.match) {
            rowCells_.push_back({column, slot}); // kept if the row turns out to match
            return;
        }
        std::size_t dataRow = row - headerRow_ - 1;
        if (request_.onlyDataRow) {
            if (dataRow != *request_.onlyDataRow) {
                return;
            }
            dataRow = 0;
        }
        ColumnFor(column).Set(dataRow, slot);
    }

    SlotColumn& ColumnFor(std::uint32_t column) {
        if (columnOf_[column] < 0) {
            columnOf_[column] = static_cast<int>(data_.columns.size());
            data_.columns.emplace_back();
        }
        return data_.columns[static_cast<std::size_t>(columnOf_[column])];
    }

    // After the header row: its texts give the names; the asked names say which columns to keep.
    void ResolveHeader() {
        headerResolved_ = true;
        IndexSet needed;
        needed.Reset(sharedBound_);
        for (const auto& [column, slot] : header_) {
            if (slot.shared) {
                needed.Add(slot.text);
            }
        }
        ResolveShared(needed, [&](auto&& visit) {
            for (auto& cell : header_) {
                visit(cell.second);
            }
        });
        for (const auto& [column, slot] : header_) {
            if (slot.kind == Kind::Null) {
                hasHeader_[column] = false; // an empty shared string: the column gets a made-up name
                continue;
            }
            names_.push_back({column, CellText(data_.ValueOf(slot), data_.formatting, formats_)});
        }
        if (request_.match) {
            keyColumn_ = KeyColumn(request_.match->keyColumn);
            comparedThrough_ = headerRow_;
            if (match_ != nullptr && package_.SharedStringsEntry()) {
                follower_ = std::make_unique<SharedStringFollower>(package_);
            }
            return;
        }
        if (!request_.columns) {
            return;
        }
        for (const std::string& name : *request_.columns) {
            bool found = false;
            for (const auto& [column, text] : names_) {
                if (text == name) {
                    ColumnFor(column);
                    found = true;
                }
            }
            if (LooksGeneratedFieldName(name)) {
                retainUnnamed_ = true;
            } else if (!found) {
                ThrowNoColumn(name);
            }
        }
    }

    // The sheet column of the first field of that name, as the field list will order them.
    std::uint32_t KeyColumn(const std::string& name) const {
        // A header cell given twice (a row split into several elements) is named by the later one.
        std::vector<int> nameOf(static_cast<std::size_t>(maxColumn_) + 1, -1);
        for (std::size_t i = 0; i < names_.size(); ++i) {
            nameOf[names_[i].first] = static_cast<int>(i);
        }
        for (std::uint32_t column = 0; column < nameOf.size(); ++column) {
            if (nameOf[column] >= 0 && names_[static_cast<std::size_t>(nameOf[column])].second == name) {
                return column;
            }
        }
        ThrowNoColumn(name);
    }

    // Record query: a new sheet row below the header. The previous one is complete now (a row may come in
    // several elements of the same number), and the rows between the two have no cells at all.
    void EnterDataRow(std::uint32_t row) {
        if (row == pendingRow_) {
            return;
        }
        FinishDataRow();
        const std::uint32_t gap = row - comparedThrough_ - 1;
        if (match_ != nullptr && foundRow_ == 0 && match_->entry.empty() && gap > 0) {
            // Their keys are Null, whose text is the empty entry.
            if (matched_ + gap >= match_->occurrence) {
                Found(comparedThrough_ + static_cast<std::uint32_t>(match_->occurrence - matched_));
            }
            matched_ += gap;
        }
        comparedThrough_ = row - 1;
        pendingRow_ = row;
        rowCells_.clear();
        rowTextMark_ = data_.texts.Count();
    }

    void FinishDataRow() {
        if (pendingRow_ == 0) {
            return;
        }
        const CellSlot* key = nullptr;
        for (const auto& [column, slot] : rowCells_) {
            if (column == keyColumn_) {
                key = &slot; // a later cell of the same column replaces an earlier one
            }
        }
        if (key != nullptr && key->shared) {
            lastSharedKey_ = std::max(lastSharedKey_.value_or(0), key->text);
        }
        const bool before = foundRow_ == 0;
        if (match_ != nullptr && foundRow_ == 0 && KeyMatches(key) && ++matched_ == match_->occurrence) {
            Found(pendingRow_);
            for (const auto& [column, slot] : rowCells_) {
                ColumnFor(column).Set(0, slot);
            }
        } else if (before && follower_) {
            LetFollowerPass();
        }
        if (foundRow_ != pendingRow_) {
            data_.texts.Truncate(rowTextMark_);
        }
        comparedThrough_ = pendingRow_;
        pendingRow_ = 0;
        rowCells_.clear();
    }

    // The follower may pass every string a row before the found one refers to.
    void LetFollowerPass() {
        for (const auto& [column, slot] : rowCells_) {
            if (slot.shared) {
                referredCount_ = std::max(referredCount_, slot.text + 1);
            }
        }
        // Told in steps: each word to the follower's thread costs this one a shared cache line.
        if (referredCount_ >= allowedCount_ + kFollowStep) {
            allowedCount_ = referredCount_;
            follower_->Allow(allowedCount_);
        }
    }

    // The row's strings are wanted from the follower; the row's cells are committed by the caller.
    void Found(std::uint32_t row) {
        foundRow_ = row;
        if (!follower_) {
            return;
        }
        std::vector<std::uint32_t> wanted;
        if (row == pendingRow_) {
            for (const auto& [column, slot] : rowCells_) {
                if (slot.shared) {
                    wanted.push_back(slot.text);
                }
            }
        }
        std::sort(wanted.begin(), wanted.end());
        wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
        follower_->Want(std::move(wanted));
        followed_ = true;
    }

    bool KeyMatches(const CellSlot* key) {
        if (key == nullptr) {
            return match_->entry.empty();
        }
        if (key->shared) {
            return SharedTextIsEntry(key->text);
        }
        return CellText(data_.ValueOf(*key), data_.formatting, formats_) == match_->entry;
    }

    // A shared-string key needs the table: it is read once, at the first such key, for the strings whose
    // text is the entry (a text cell shows its text whatever its format).
    bool SharedTextIsEntry(std::uint32_t index) {
        if (!entryStrings_) {
            entryStrings_.emplace();
            sharedCount_ = ReadAllSharedStrings(package_, [&](std::uint32_t at, const std::string& text) {
                if (text == match_->entry) {
                    entryStrings_->push_back(at);
                }
            });
        }
        if (index >= sharedCount_) {
            ThrowMissingSharedString(package_, index, sharedCount_);
        }
        return std::binary_search(entryStrings_->begin(), entryStrings_->end(), index);
    }

    [[noreturn]] void ThrowNoColumn(const std::string& name) const {
        throw WorkbookError(WorkbookError::Reason::NoColumn,
                            "The sheet " + Quoted(sheetNameForMessages()) + " of the workbook " +
                                Quoted(package_.DisplayName()) + " has no column named " + Quoted(name) +
                                ". The workbook may have changed; choose it again with \"Browse File\".");
    }

    const std::string& sheetNameForMessages() const { return sheet_.name; }

    // Reads the shared strings of every slot that visit() reaches and turns them into kept texts.
    template <typename Visit> void ResolveShared(IndexSet& needed, Visit&& forEachSlot) {
        if (!needed.Any()) {
            return;
        }
        needed.Finish();
        const auto base = static_cast<std::uint32_t>(data_.texts.Count());
        const auto keep = [&](std::uint32_t, std::string& text) { data_.texts.Add(text); };
        if (request_.resumeStrings != nullptr) {
            ReadResumedStrings(needed, keep);
        } else {
            ReadSharedStrings(
                package_, needed.Last(),
                [&](std::uint32_t index) {
                    ThrowIfStopped();
                    return needed.Has(index);
                },
                keep);
        }
        forEachSlot([&](CellSlot& slot) {
            if (!slot.shared) {
                return;
            }
            slot.shared = false;
            slot.text = base + needed.Rank(slot.text);
            if (data_.texts.Get(slot.text).empty()) {
                slot.kind = Kind::Null;
            }
        });
    }

    void Finish() {
        if (headerRow_ != 0 && !headerResolved_) {
            ResolveHeader();
        }
        if (headerRow_ == 0) {
            if (request_.columns && !request_.columns->empty()) {
                ThrowNoColumn(request_.columns->front());
            }
            if (request_.match) {
                ThrowNoColumn(request_.match->keyColumn);
            }
            return;
        }
        data_.sheetRowCount = maxRow_ - headerRow_;
        data_.keptRowCount = data_.sheetRowCount;
        if (request_.onlyDataRow) {
            data_.firstKeptRow = *request_.onlyDataRow;
            data_.keptRowCount = *request_.onlyDataRow < data_.sheetRowCount ? 1 : 0;
        }
        if (request_.match) {
            FinishDataRow();
            // A match among the empty rows after the last non-empty cell is no data row.
            const bool found = foundRow_ != 0 && foundRow_ <= maxRow_;
            data_.firstKeptRow = found ? foundRow_ - headerRow_ - 1 : 0;
            data_.keptRowCount = found ? 1 : 0;
        }
        std::vector<int> nameOf(static_cast<std::size_t>(maxColumn_) + 1, -1);
        for (std::size_t i = 0; i < names_.size(); ++i) {
            nameOf[names_[i].first] = static_cast<int>(i);
        }
        for (std::uint32_t column = minColumn_; column <= maxColumn_; ++column) {
            SheetField field;
            const int name = nameOf[column];
            field.name = name >= 0 ? names_[static_cast<std::size_t>(name)].second
                                   : "F" + std::to_string(column - minColumn_ + 1);
            field.column = columnOf_[column];
            field.retained = Kept(column);
            data_.firstFieldNamed.emplace(field.name, static_cast<int>(data_.fields.size()));
            data_.fields.push_back(std::move(field));
        }
        CheckAskedNames();
        ResolveDataStrings();
    }

    void CheckAskedNames() const {
        if (!request_.columns) {
            return;
        }
        for (const std::string& name : *request_.columns) {
            const auto field = data_.firstFieldNamed.find(name);
            if (field == data_.firstFieldNamed.end() ||
                !data_.fields[static_cast<std::size_t>(field->second)].retained) {
                ThrowNoColumn(name);
            }
        }
    }

    void ResolveDataStrings() {
        if (followed_) {
            ResolveFollowedStrings();
            return;
        }
        follower_.reset();
        IndexSet needed;
        needed.Reset(sharedBound_);
        auto forEachSlot = [&](auto&& visit) {
            for (SlotColumn& column : data_.columns) {
                for (CellSlot& slot : column.Cells()) {
                    visit(slot);
                }
            }
        };
        forEachSlot([&](CellSlot& slot) {
            if (slot.shared) {
                needed.Add(slot.text);
            }
        });
        CheckSharedKeys(needed);
        ResolveShared(needed, forEachSlot);
    }

    // The found row's strings: most were kept by the follower, the rest are read again.
    void ResolveFollowedStrings() {
        SharedStringFollower::Result result = follower_->Take();
        follower_.reset();
        std::vector<std::uint32_t> reread = std::move(result.missed);
        if (lastSharedKey_ && *lastSharedKey_ >= result.passed) {
            CheckSharedKeyBeyond(reread);
        }
        if (!reread.empty()) {
            std::sort(reread.begin(), reread.end());
            ReadSharedStrings(
                package_, reread.back(),
                [&](std::uint32_t index) { return std::binary_search(reread.begin(), reread.end(), index); },
                [&](std::uint32_t index, std::string& text) { result.kept.emplace(index, std::move(text)); });
        }
        std::unordered_map<std::uint32_t, std::uint32_t> pooled;
        for (SlotColumn& column : data_.columns) {
            for (CellSlot& slot : column.Cells()) {
                if (!slot.shared) {
                    continue;
                }
                auto [at, added] = pooled.try_emplace(slot.text, 0);
                if (added) {
                    at->second = data_.texts.Add(result.kept.at(slot.text));
                }
                slot.shared = false;
                slot.text = at->second;
                if (data_.texts.Get(slot.text).empty()) {
                    slot.kind = Kind::Null;
                }
            }
        }
    }

    // A shared-string key the follower did not reach must still be in the table.
    void CheckSharedKeyBeyond(std::vector<std::uint32_t>& reread) const {
        if (entryStrings_) {
            if (*lastSharedKey_ >= sharedCount_) {
                ThrowMissingSharedString(package_, *lastSharedKey_, sharedCount_);
            }
            return;
        }
        reread.push_back(*lastSharedKey_); // the pass over the table checks it is there
    }

    // Every shared-string key must be in the table, also those past the row a record query found.
    void CheckSharedKeys(IndexSet& needed) const {
        if (!lastSharedKey_) {
            return;
        }
        if (entryStrings_ && *lastSharedKey_ >= sharedCount_) {
            ThrowMissingSharedString(package_, *lastSharedKey_, sharedCount_);
        }
        if (!entryStrings_) {
            needed.Add(*lastSharedKey_); // the pass over the table checks it is there
        }
    }

    const WorkbookPackage& package_;
    const SheetEntry& sheet_;
    const SheetScanRequest& request_;
    XmlScanner* scanner_ = nullptr;
    SheetData data_;
    FormatCache formats_; // for the header and the keys compared, this scan's own
    std::uint64_t sharedBound_ = 0;

    std::uint32_t lastRow_ = 0;
    std::uint32_t headerRow_ = 0; // 0 until the first non-empty cell
    bool headerResolved_ = false;
    std::uint32_t maxRow_ = 0;
    std::uint32_t minColumn_ = std::numeric_limits<std::uint32_t>::max();
    std::uint32_t maxColumn_ = 0;

    bool retainAll_ = false;
    bool retainUnnamed_ = false;
    std::vector<int> columnOf_;   // sheet column -> index into data_.columns
    std::vector<bool> hasHeader_; // sheet column has a header cell
    std::vector<std::pair<std::uint32_t, CellSlot>> header_;
    std::vector<std::pair<std::uint32_t, std::string>> names_;
    std::string value_;

    // Record query: the row is found as the rows go by, keeping the cells of the current row only.
    const RowMatch* match_ = nullptr; // none: occurrence 0 matches no row
    std::uint32_t keyColumn_ = 0;
    std::uint32_t pendingRow_ = 0;      // sheet row whose cells rowCells_ holds; 0: none
    std::uint32_t comparedThrough_ = 0; // last sheet row whose key was compared
    std::size_t matched_ = 0;
    std::uint32_t foundRow_ = 0; // sheet row of the match; 0: none yet
    std::vector<std::pair<std::uint32_t, CellSlot>> rowCells_;
    std::size_t rowTextMark_ = 0;
    std::optional<std::vector<std::uint32_t>> entryStrings_; // shared strings whose text is the entry
    std::uint32_t sharedCount_ = 0;
    std::optional<std::uint32_t> lastSharedKey_;
    std::unique_ptr<SharedStringFollower> follower_; // reads the table alongside, while the row is sought
    std::uint32_t referredCount_ = 0;                // strings the rows before the found one may refer to
    std::uint32_t allowedCount_ = 0;                 // the part of them the follower was told
    bool followed_ = false;                          // the follower was told the found row's strings

    // Learning places (a list fill) and reading from them (a look-up).
    bool learning_ = false;
    std::vector<RowMark> rowMarks_;
    std::vector<std::string> sheetOpen_;
    std::optional<PartPlaces> sheetPlaces_; // written by the sheet's stream, read once it is gone
    std::uint32_t targetRow_ = 0;           // the sheet row a resumed look-up reads; 0: none
    bool done_ = false;
};

} // namespace

bool LooksGeneratedFieldName(std::string_view name) {
    return name.size() >= 2 && name[0] == 'F' &&
           std::all_of(name.begin() + 1, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

SheetData ScanSheet(const WorkbookPackage& package, const SheetEntry& sheet, const SheetScanRequest& request) {
    return SheetScanner(package, sheet, request).Run();
}

std::optional<StringPlaces> LearnStringPlaces(const WorkbookPackage& package, const std::atomic<bool>& stop) {
    const auto entry = package.SharedStringsEntry();
    const auto raw = entry ? package.Archive().Raw(*entry) : std::nullopt;
    if (!raw) {
        return std::nullopt;
    }
    const ReadLimits& limits = package.Limits();
    std::optional<PartPlaces> part;
    std::unique_ptr<ByteSource> source;
    if (raw->stored) {
        part.emplace().raw = *raw;
        source = package.Archive().OpenStream(*entry, limits.streamedPartBytes);
    } else {
        source = std::make_unique<LearningSource>(package.Archive(), *entry, *raw, kPointSpacing,
                                                  limits.streamedPartBytes, part, &stop);
    }
    StringPlaces places;
    bool transcoded = false;
    std::string text;
    const auto item = [&](std::uint32_t index, XmlScanner& scanner) {
        if (stop) {
            throw WorkbookError(WorkbookError::Reason::Other, "The shared strings were no longer wanted.");
        }
        const std::uint64_t at = scanner.TokenOffset();
        if (places.marks.empty() || at >= places.marks.back().offset + kMarkSpacing) {
            if (places.marks.empty()) {
                places.open = EnclosingNames(scanner);
            }
            transcoded = transcoded || scanner.Transcoded();
            places.marks.push_back({at, index});
        }
        ReadStringItem(scanner, text, false);
        return true;
    };
    places.count =
        WalkSharedStrings(*source, package.SharedStringsPart(), package.DisplayName(), limits.longestXmlToken, item);
    source.reset();
    if (transcoded || !part) {
        return std::nullopt;
    }
    places.part = std::move(*part);
    return places;
}

} // namespace quenlo
