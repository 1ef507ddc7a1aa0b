/*
 * Holds the source of a workbook, a path or a block of memory, and builds the package from it on
 * demand. Opening builds the package at once so that a bad file fails there; after ReleaseFile the
 * next Package() call builds it anew from the same source.
 */
#include "workbook/WorkbookConnection.h"

#include "workbook/Failure.h"

namespace quenlo {

namespace {

std::string FileNameOf(const std::filesystem::path& path) {
    const std::u8string name = path.filename().u8string();
    return std::string(name.begin(), name.end());
}

} // namespace

WorkbookConnection::WorkbookConnection(ReadLimits limits) : limits_(limits) {}

void WorkbookConnection::Open(const std::filesystem::path& path) {
    Close();
    path_ = path;
    inMemory_ = false;
    displayName_ = FileNameOf(path);
    // OpenArchive() reads path_, inMemory_ and displayName_, so they are set first. If this
    // throws, open_ stays false.
    package_ = std::make_unique<WorkbookPackage>(OpenArchive(), limits_);
    open_ = true;
}

void WorkbookConnection::OpenMemory(std::string_view bytes, std::string displayName) {
    Close();
    bytes_ = bytes;
    inMemory_ = true;
    displayName_ = std::move(displayName);
    package_ = std::make_unique<WorkbookPackage>(OpenArchive(), limits_);
    open_ = true;
}

void WorkbookConnection::Close() {
    package_.reset();
    open_ = false;
}

std::unique_ptr<ZipArchive> WorkbookConnection::OpenArchive() const {
    return inMemory_ ? ZipArchive::OpenMemory(bytes_, displayName_) : ZipArchive::OpenFile(path_, displayName_);
}

const WorkbookPackage& WorkbookConnection::Package() {
    if (!open_) {
        throw WorkbookError(WorkbookError::Reason::Closed,
                            "The connection to the workbook " + Quoted(displayName_) +
                                " is closed. Choose the workbook again with \"Browse File\".");
    }
    // Open but without a package means the file was released, so its current contents are read
    // again.
    if (!package_) {
        package_ = std::make_unique<WorkbookPackage>(OpenArchive(), limits_);
    }
    return *package_;
}

} // namespace quenlo
