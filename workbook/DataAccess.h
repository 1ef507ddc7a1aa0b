#pragma once
// The program's one view of the chosen workbook: its path, the connection and the recordset of the latest
// query. OpenSheetQuery replaces both objects with new ones on every call (never resetting the old ones,
// which close as they are given up). Only the window's thread uses it; a worker thread may instead use its
// own WorkbookConnection and SheetRecordset.

#include "workbook/SheetQuery.h"
#include "workbook/SheetRecordset.h"
#include "workbook/WorkbookConnection.h"

#include <QString>
#include <filesystem>
#include <memory>

namespace quenlo {

class DataAccess {
public:
    QString WorkbookPath;                                           // the latest result of the open-file dialog
    std::shared_ptr<quenlo::WorkbookConnection> WorkbookConnection; // of the latest query
    std::shared_ptr<quenlo::SheetRecordset> SheetRecordset;         // of the latest query

    // Opens a new connection to WorkbookPath and runs the query over it. Throws WorkbookError; the steps
    // before a failure have taken effect (a connection that failed to open is left closed in its variable).
    void OpenSheetQuery(const SheetQuery& query);
    void OpenSheetQuery(const RecordQuery& query);

private:
    void OpenConnection();
};

// The file-system path of a path text from the dialog (wide characters kept on every platform).
std::filesystem::path WorkbookFilePath(const QString& path);

} // namespace quenlo
