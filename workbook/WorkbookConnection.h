#pragma once
// An open workbook file: validated on Open (missing, unreadable, not an .xlsx, legacy or encrypted, damaged
// structure all fail there), ready for recordsets to query. The file is let go as soon as a recordset has
// read what it needs, so that a spreadsheet program can save over it; a later query opens it again.

#include "workbook/WorkbookPackage.h"
#include "workbook/ZipArchive.h"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace quenlo {

class WorkbookConnection {
public:
    explicit WorkbookConnection(ReadLimits limits = {});

    // Opens the workbook file. Throws WorkbookError.
    void Open(const std::filesystem::path& path);
    // Opens a workbook held in memory (bytes must outlive the connection); displayName is used in messages.
    void OpenMemory(std::string_view bytes, std::string displayName);
    void Close();
    bool IsOpen() const { return open_; }

    // The package, opening the file again if it was let go. Throws WorkbookError (Closed when not open).
    // The reference lasts until the next ReleaseFile, which every SheetRecordset::Open ends with: copy what
    // is needed from it before opening a recordset.
    const WorkbookPackage& Package();
    // Lets go of the file; the connection stays open.
    void ReleaseFile() { package_.reset(); }
    const std::string& DisplayName() const { return displayName_; }

private:
    std::unique_ptr<ZipArchive> OpenArchive() const;

    ReadLimits limits_;
    std::filesystem::path path_;
    std::string_view bytes_;
    bool inMemory_ = false;
    bool open_ = false;
    std::string displayName_;
    std::unique_ptr<WorkbookPackage> package_;
};

} // namespace quenlo
