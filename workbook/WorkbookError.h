#pragma once
// The one error type of the workbook layer: a message a user can act on, naming the file.

#include <stdexcept>
#include <string>

namespace quenlo {

class WorkbookError : public std::runtime_error {
public:
    // What went wrong, for callers that react differently (the message is for the user).
    enum class Reason {
        Other,
        NoFileChosen,      // no workbook path
        NotFound,          // the file does not exist
        Unreadable,        // exists but cannot be read (permissions, locked, a folder)
        NotXlsx,           // some other kind of file
        LegacyOrEncrypted, // an .xls or a password-protected workbook (both are OLE compound files)
        Damaged,           // an .xlsx that is cut short, corrupt or hostile
        TooLarge,          // a part inflates beyond the reader's limit
        NoSheet,           // no worksheet of the asked name
        NoDataRow,         // the sheet has no row below its header row
        NoColumn,          // no column of the asked name
        NoRow,             // the record query found no matching row
        Closed,            // an operation on a closed or finished recordset
        Stopped,           // the caller gave the read up
    };

    using std::runtime_error::runtime_error;
    WorkbookError(Reason reason, const std::string& message) : std::runtime_error(message), reason_(reason) {}

    Reason reason() const { return reason_; }

private:
    Reason reason_ = Reason::Other;
};

} // namespace quenlo
