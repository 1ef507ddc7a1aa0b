/*
 * Reads column names, key entries, shared-string places and single rows from a workbook, over a
 * connection local to the call. Guarded wraps the reads that return a ReadResult, so a
 * WorkbookError or a failed allocation comes back as a ReadFailure. What ReadEntries and
 * ReadStringPlaces learn returns later in a RowRequest: ReadRow first tries RowTextsFromPlaces,
 * which uses it only while the file stamp still matches, and otherwise queries the sheet by key.
 * BackgroundReads joins a worker before it delivers that worker's result.
 */
#include "app/WorkbookReads.h"

#include "workbook/DataAccess.h"

#include <QFileInfo>
#include <new>

namespace quenlo {

namespace {

QString Quoted(const QString& text) {
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString FileName(const QString& path) {
    return Quoted(QFileInfo(path).fileName());
}

// Runs one read and turns whatever it throws into a message for the user.
template <typename T, typename Read> ReadResult<T> Guarded(const QString& path, Read read) {
    try {
        return read();
    } catch (const WorkbookError& error) {
        return ReadFailure{error.reason(), QString::fromStdString(error.what())};
    } catch (const std::bad_alloc&) {
        return ReadFailure{WorkbookError::Reason::TooLarge,
                           QStringLiteral("The workbook %1 is too large to read into memory. Split the data into "
                                          "smaller workbooks.")
                               .arg(FileName(path))};
    }
}

std::string Utf8(const QString& text) {
    return text.toStdString();
}

} // namespace

ReadResult<QStringList> ReadFieldNames(const QString& path) {
    return Guarded<QStringList>(path, [&]() -> QStringList {
        DataAccess data;
        data.WorkbookPath = path;
        // No column's values are kept: only the names and the rows are wanted here.
        data.OpenSheetQuery(SheetQuery::Columns({}));
        SheetRecordset& rows = *data.SheetRecordset;
        rows.MoveFirst();
        QStringList names;
        const int count = rows.Fields().Count();
        for (int i = 0; i < count; ++i) {
            names << QString::fromStdString(rows.Fields().Item(i).Name());
        }
        rows.Close();
        data.WorkbookConnection->Close();
        return names;
    });
}

ReadResult<EntryFill> ReadEntries(const QString& path, const QString& keyColumn, const std::atomic<bool>& stop) {
    return Guarded<EntryFill>(path, [&]() -> EntryFill {
        // Taken before the file is opened, so that a change at any point of the fill shows up when
        // the stamp is taken again after the last row.
        const std::optional<FileStamp> before = FileStamp::Of(WorkbookFilePath(path));
        DataAccess data;
        data.WorkbookPath = path;
        SheetQuery query = SheetQuery::Columns({Utf8(keyColumn)});
        query.learnPlaces = true;
        query.stop = &stop;
        data.OpenSheetQuery(query);
        SheetRecordset& rows = *data.SheetRecordset;
        rows.MoveFirst();
        // Fetched once; its Text() follows the recordset's current row, so MoveNext changes what
        // the loop appends.
        const Field key = rows.Fields().Item(Utf8(keyColumn));
        EntryFill fill;
        for (std::size_t i = 0, count = rows.RecordCount(); i < count; ++i) {
            // The query has the flag too, but this loop may run over very many rows. Throwing
            // drops the part-filled list, and Guarded makes the failure of it.
            if (stop) {
                throw WorkbookError(WorkbookError::Reason::Stopped, "The list fill was given up.");
            }
            fill.entries.Append(key.Text());
            rows.MoveNext();
        }
        std::shared_ptr<SheetPlaces> places = rows.Places();
        // Without places, or with differing stamps, the entries are still returned and only the
        // shortcut is lost. The stamp is set before the move because fill.places points to const.
        if (places && before && before == FileStamp::Of(WorkbookFilePath(path))) {
            places->stamp = before;
            fill.places = std::move(places);
        }
        rows.Close();
        data.WorkbookConnection->Close();
        return fill;
    });
}

ReadResult<std::shared_ptr<const StringPlaces>> ReadStringPlaces(const QString& path, const FileStamp& stamp,
                                                                 const std::atomic<bool>& stop) {
    using Learned = std::shared_ptr<const StringPlaces>;
    return Guarded<Learned>(path, [&]() -> Learned {
        // A changed file is not a failure here: null is an ordinary result, and no message is
        // made.
        if (FileStamp::Of(WorkbookFilePath(path)) != stamp) {
            return nullptr;
        }
        WorkbookConnection connection;
        connection.Open(WorkbookFilePath(path));
        std::optional<StringPlaces> places = LearnStringPlaces(connection.Package(), stop);
        connection.Close();
        // Checked again because the file may have changed during the pass, and the places would
        // then match no single state of it.
        if (!places || FileStamp::Of(WorkbookFilePath(path)) != stamp) {
            return nullptr;
        }
        return std::make_shared<const StringPlaces>(std::move(*places));
    });
}

namespace {

// The typed cells of a row's texts, or the error of a row too short for the range.
QStringList TypedCells(const RowRequest& request, const std::vector<std::string>& texts) {
    // Also the 1-based number of the last typed column: with first = 1 it is 6, so a row of 5
    // texts fails and the message names columns 2 to 6.
    const int needed = request.range.ColumnsNeeded();
    if (static_cast<int>(texts.size()) < needed) {
        throw WorkbookError(
            WorkbookError::Reason::Other,
            QStringLiteral("Sheet1 of the workbook %1 has %2 columns, but typing a row needs %3 (columns %4 to "
                           "%5). Nothing was typed. Add the missing columns to the workbook and choose it again.")
                .arg(FileName(request.path))
                .arg(texts.size())
                .arg(needed)
                .arg(request.range.first + 1)
                .arg(needed)
                .toStdString());
    }
    QStringList cells;
    for (int i = request.range.first; i < needed; ++i) {
        cells << QString::fromStdString(texts[static_cast<std::size_t>(i)]);
    }
    return cells;
}

} // namespace

std::optional<std::vector<std::string>> RowTextsFromPlaces(const RowRequest& request) {
    // The strings' places are not required: without them a null pointer goes to Open below.
    if (!request.places || !request.dataRow || !request.places->stamp ||
        request.places->stamp != FileStamp::Of(WorkbookFilePath(request.path))) {
        return std::nullopt;
    }
    try {
        WorkbookConnection connection;
        connection.Open(WorkbookFilePath(request.path));
        SheetRecordset row;
        row.Open(*request.places, request.strings.get(), *request.dataRow, connection);
        // The places lead to a row by its position alone, so its key is compared with the entry
        // before the texts are used. The request's occurrence plays no part, since dataRow already
        // picks one of several equal keys.
        if (row.RecordCount() != 1 || row.Fields().Item(Utf8(request.keyColumn)).Text() != Utf8(request.entry)) {
            return std::nullopt;
        }
        std::vector<std::string> texts = row.RowTexts();
        row.Close();
        connection.Close();
        return texts;
    } catch (const WorkbookError&) {
        return std::nullopt; // whatever is wrong, the ordinary read finds and reports it
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

ReadResult<QStringList> ReadRow(const RowRequest& request, const std::atomic<bool>* stop) {
    return Guarded<QStringList>(request.path, [&]() -> QStringList {
        // A row found this way but too short for the range fails at once; TypedCells throws, and
        // the sheet is not read again.
        if (const auto texts = RowTextsFromPlaces(request)) {
            return TypedCells(request, *texts);
        }
        DataAccess data;
        data.WorkbookPath = request.path;
        // With repeated keys the occurrence decides: 2 asks for the second row whose key equals
        // the entry.
        data.OpenSheetQuery(
            RecordQuery{Utf8(request.keyColumn), Utf8(request.entry), request.occurrence, "Sheet1", stop});
        SheetRecordset& row = *data.SheetRecordset;
        row.MoveFirst();
        return TypedCells(request, row.RowTexts());
    });
}

BackgroundReads::~BackgroundReads() {
    // All flags are set before the first join, so the reads wind down side by side; in a single
    // loop, a later read would run on unasked while an earlier one was awaited.
    for (Task& task : tasks) {
        *task.stop = true;
    }
    for (Task& task : tasks) {
        // Start adds the task before it gives it a thread, and joining a thread that was never
        // started would throw.
        if (task.thread.joinable()) {
            task.thread.join();
        }
    }
}

void BackgroundReads::Finish(const Task* task) {
    for (auto it = tasks.begin(); it != tasks.end(); ++it) {
        // The address serves as the task's identity: a std::list keeps its elements in place while
        // others are added or erased.
        if (&*it == task) {
            it->thread.join();
            // Moved out because erase destroys the task. Delivering comes last, so done may start
            // another read, and Running() no longer counts this one.
            const std::function<void()> deliver = std::move(it->deliver);
            tasks.erase(it);
            deliver();
            return;
        }
    }
}

} // namespace quenlo
