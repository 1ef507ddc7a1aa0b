// rowlookup: how long "Start Auto Typing" waits for its row before the countdown: the look-up of an entry
// from the places its list fill learned (with the shared strings' places, learned after the fill, and
// without them), against reading the sheet again; and what the places cost.
//   rowlookup WORKBOOK [KEY]    KEY defaults to ID; the first, middle and last entries are looked up.

#include "app/WorkbookReads.h"

#include <chrono>
#include <cstdio>

namespace {

using namespace quenlo;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Best of three, in ms; the texts in row.
double BestMs(const RowRequest& request, ReadResult<QStringList>& row) {
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        const auto start = Clock::now();
        row = ReadRow(request);
        best = std::min(best, Seconds(start));
    }
    return best * 1e3;
}

// False when the ways disagree or fail.
bool LookUp(const RowRequest& fast, std::size_t row) {
    RowRequest sheetOnly = fast;
    sheetOnly.strings.reset();
    RowRequest slow = fast;
    slow.places.reset();
    slow.strings.reset();
    ReadResult<QStringList> fastRow;
    ReadResult<QStringList> sheetOnlyRow;
    const double fastMs = BestMs(fast, fastRow);
    const double sheetOnlyMs = BestMs(sheetOnly, sheetOnlyRow);
    const auto start = Clock::now();
    const ReadResult<QStringList> slowRow = ReadRow(slow);
    const double slowMs = Seconds(start) * 1e3;
    const auto* texts = std::get_if<QStringList>(&slowRow);
    const bool same = texts != nullptr && fastRow.index() == 0 && sheetOnlyRow.index() == 0 &&
                      std::get<QStringList>(fastRow) == *texts && std::get<QStringList>(sheetOnlyRow) == *texts;
    std::printf("  data row %8zu  from places %8.1f ms  without the strings' places %8.1f ms  reading the sheet "
                "%8.1f ms  %s\n",
                row, fastMs, sheetOnlyMs, slowMs, same ? "same texts" : "DIFFERENT");
    return same;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: rowlookup WORKBOOK [KEY]\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const QString key = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("ID");
    const std::atomic<bool> stop{false};
    auto start = Clock::now();
    ReadResult<EntryFill> fill = ReadEntries(path, key, stop);
    const double fillSeconds = Seconds(start);
    if (const auto* failure = std::get_if<ReadFailure>(&fill)) {
        std::fprintf(stderr, "%s\n", failure->message.toLocal8Bit().constData());
        return 1;
    }
    const EntryFill& entries = std::get<EntryFill>(fill);
    if (!entries.places || entries.entries.Empty()) {
        std::printf("%s: no places learned\n", argv[1]);
        return 1;
    }
    start = Clock::now();
    const auto strings = ReadStringPlaces(path, *entries.places->stamp, stop);
    const double stringsSeconds = Seconds(start);
    const auto* learned = std::get_if<std::shared_ptr<const StringPlaces>>(&strings);
    std::printf("%s: %zu entries, list fill %.3f s, places %.2f MB; then the shared strings' places %.3f s, "
                "%.2f MB\n",
                argv[1], entries.entries.Count(), fillSeconds,
                static_cast<double>(entries.places->MemoryBytes()) / (1 << 20), stringsSeconds,
                learned && *learned ? static_cast<double>((*learned)->MemoryBytes()) / (1 << 20) : 0.0);
    bool same = true;
    const std::size_t count = entries.entries.Count();
    for (const std::size_t row : {std::size_t{0}, count / 2, count - 1}) {
        const RowRequest request{path,
                                 key,
                                 entries.entries.At(row),
                                 OccurrenceOf(entries.entries, row),
                                 TypedColumns(key, key),
                                 entries.places,
                                 row,
                                 learned ? *learned : nullptr};
        same = LookUp(request, row) && same;
    }
    return same ? 0 : 1;
}
