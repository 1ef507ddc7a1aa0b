/*
 * Runs each query over a new connection and a new recordset, so holders of the earlier shared
 * pointers keep their own objects.
 */
#include "workbook/DataAccess.h"

#include "workbook/WorkbookError.h"

namespace quenlo {

std::filesystem::path WorkbookFilePath(const QString& path) {
    return std::filesystem::path(path.toStdU16String());
}

void DataAccess::OpenConnection() {
    // Replaced before the path is checked, so an empty path leaves an unopened connection here.
    WorkbookConnection = std::make_shared<quenlo::WorkbookConnection>();
    if (WorkbookPath.isEmpty()) {
        throw WorkbookError(WorkbookError::Reason::NoFileChosen,
                            "No workbook is chosen. Choose one with \"Browse File\".");
    }
    WorkbookConnection->Open(WorkbookFilePath(WorkbookPath));
}

void DataAccess::OpenSheetQuery(const SheetQuery& query) {
    OpenConnection();
    // Reached only once the connection is open; until then the previous recordset stays.
    SheetRecordset = std::make_shared<quenlo::SheetRecordset>();
    SheetRecordset->Open(query, *WorkbookConnection);
}

void DataAccess::OpenSheetQuery(const RecordQuery& query) {
    OpenConnection();
    SheetRecordset = std::make_shared<quenlo::SheetRecordset>();
    SheetRecordset->Open(query, *WorkbookConnection);
}

} // namespace quenlo
