// rowlookup: how long "Start Auto Typing" waits for its row before the countdown: the look-up of an entry
// from the places its list fill learned, against reading the sheet again; and what the places cost.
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

// Best of three look-ups; false when the two ways disagree or fail.
bool LookUp(const RowRequest& fast, std::size_t row) {
    RowRequest slow = fast;
    slow.places.reset();
    double fastBest = 1e9;
    ReadResult<QStringList> fastRow;
    for (int i = 0; i < 3; ++i) {
        const auto start = Clock::now();
        fastRow = ReadRow(fast);
        fastBest = std::min(fastBest, Seconds(start));
    }
    const auto start = Clock::now();
    const ReadResult<QStringList> slowRow = ReadRow(slow);
    const double slowSeconds = Seconds(start);
    const bool same = fastRow.index() == 0 && slowRow.index() == 0 &&
                      std::get<QStringList>(fastRow) == std::get<QStringList>(slowRow);
    std::printf("  data row %8zu  from places %8.1f ms  reading the sheet %8.1f ms  %s\n", row, fastBest * 1e3,
                slowSeconds * 1e3, same ? "same texts" : "DIFFERENT");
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
    const auto start = Clock::now();
    ReadResult<EntryFill> fill = ReadEntries(path, key, stop);
    const double fillSeconds = Seconds(start);
    if (const auto* failure = std::get_if<ReadFailure>(&fill)) {
        std::fprintf(stderr, "%s\n", failure->message.toLocal8Bit().constData());
        return 1;
    }
    const EntryFill& entries = std::get<EntryFill>(fill);
    std::printf("%s: %zu entries, list fill %.3f s, places %.2f MB\n", argv[1], entries.entries.Count(), fillSeconds,
                entries.places ? static_cast<double>(entries.places->MemoryBytes()) / (1 << 20) : 0.0);
    if (!entries.places || entries.entries.Empty()) {
        std::printf("  no places learned\n");
        return 1;
    }
    bool same = true;
    const std::size_t count = entries.entries.Count();
    for (const std::size_t row : {std::size_t{0}, count / 2, count - 1}) {
        const RowRequest request{path, key, entries.entries.At(row), OccurrenceOf(entries.entries, row),
                                 TypedColumns(key, key), entries.places, row};
        same = LookUp(request, row) && same;
    }
    return same ? 0 : 1;
}
