#pragma once
// The workflow's reads of the workbook, each over a connection and recordset of its own so that it can
// run on a worker thread, and BackgroundReads, which runs them there and hands each result back on the
// window's thread. A list fill of a million rows or the look-up of a row near the end of one then never
// freezes the window. The reads return the result or a message for the user; they never throw.

#include "app/EntryTexts.h"
#include "app/WorkflowRules.h"
#include "workbook/SheetPlaces.h"
#include "workbook/WorkbookError.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <thread>
#include <variant>

namespace quenlo {

// Why a read gave no result; message names the workbook and says what to do.
struct ReadFailure {
    WorkbookError::Reason reason = WorkbookError::Reason::Other;
    QString message;
};

template <typename T> using ReadResult = std::variant<T, ReadFailure>;

// The column names of Sheet1 in sheet order. Fails with NoDataRow when the sheet has no data row.
ReadResult<QStringList> ReadFieldNames(const QString& path);

// A list fill: the entries, and where their rows are in the file as it was (none when that could not be
// learned or the file changed during the fill).
struct EntryFill {
    EntryTexts entries;
    std::shared_ptr<const SheetPlaces> places;
};

// The key column's text of every data row, in sheet order; an empty cell gives an empty entry. Stops
// early (failing with Reason::Other) once stop is set.
ReadResult<EntryFill> ReadEntries(const QString& path, const QString& keyColumn, const std::atomic<bool>& stop);

// The shared strings' places, learned in a pass of their own after a list fill, while the file still has
// the fill's stamp; none when there is nothing to learn or the file has changed. Stops early (failing with
// Reason::Other) once stop is set.
ReadResult<std::shared_ptr<const StringPlaces>> ReadStringPlaces(const QString& path, const FileStamp& stamp,
                                                                 const std::atomic<bool>& stop);

struct RowRequest {
    QString path;
    QString keyColumn;
    QString entry;
    std::size_t occurrence = 1;
    ColumnRange range;
    // The list fill's places and the entry's data row: with both, and the file unchanged, only the row's
    // stretch of the sheet is read, and of the shared strings when their places are given too. They cross
    // to the reading thread read-only.
    std::shared_ptr<const SheetPlaces> places;
    std::optional<std::size_t> dataRow;
    std::shared_ptr<const StringPlaces> strings;
};

// All the texts of the entry's row, read from the request's places alone; none when it has none, the
// file's stamp is not theirs, they no longer fit the file, or the row they give is not the entry's.
std::optional<std::vector<std::string>> RowTextsFromPlaces(const RowRequest& request);

// The texts of the range's cells of the row the entry stands for (empty cells as empty texts). Fails
// when there is no such row or the row has fewer columns than the range needs. Reads the row from the
// request's places when they still fit the file and give the entry's key; otherwise reads the sheet.
// Gives up when stop is set.
ReadResult<QStringList> ReadRow(const RowRequest& request, const std::atomic<bool>* stop = nullptr);

// Runs reads on threads of their own. Destroying it asks every read under way to stop, waits for them
// and delivers nothing more. A worker sees only its read function and the stop flag; the result it
// makes is handed over whole once the worker has ended, and done never leaves the window's thread.
class BackgroundReads : public QObject {
    Q_OBJECT
public:
    explicit BackgroundReads(QObject* parent = nullptr) : QObject(parent) {}
    ~BackgroundReads() override;

    // Runs read(stop) on a worker thread, then done(result) on this object's thread. The returned flag
    // asks this read to stop early; done still runs.
    template <typename T>
    std::shared_ptr<std::atomic<bool>> Start(std::function<ReadResult<T>(const std::atomic<bool>&)> read,
                                             std::function<void(ReadResult<T>)> done);

    int Running() const { return static_cast<int>(tasks.size()); }

private:
    struct Task {
        std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
        std::function<void()> deliver; // runs done with the result; window's thread only
        std::thread thread;
    };
    // Joins the task's worker, then delivers its result.
    void Finish(const Task* task);

    std::list<Task> tasks;
};

template <typename T>
std::shared_ptr<std::atomic<bool>> BackgroundReads::Start(std::function<ReadResult<T>(const std::atomic<bool>&)> read,
                                                          std::function<void(ReadResult<T>)> done) {
    Task& task = tasks.emplace_back();
    const Task* key = &task;
    // Written by the worker, read only after it has been joined.
    auto result = std::make_shared<std::optional<ReadResult<T>>>();
    task.deliver = [result, done = std::move(done)] { done(std::move(**result)); };
    // The destructor joins every thread before this object goes, so the worker may post to it; what is
    // still queued then is dropped with the object.
    task.thread = std::thread([this, key, result, stop = task.stop, read = std::move(read)]() mutable {
        *result = read(*stop);
        result.reset();
        QMetaObject::invokeMethod(
            this, [this, key] { Finish(key); }, Qt::QueuedConnection);
    });
    return task.stop;
}

} // namespace quenlo
