#pragma once
// Read-only access to the parts of a zip package (an .xlsx is one), on libzip. Every read has a limit on
// how far a part may inflate, checked while inflating, so a zip bomb costs at most that much time and
// memory. Not thread-safe: one archive object per thread.

#include "workbook/ByteSource.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct zip;
struct zip_file;

namespace quenlo {

// How far the reader lets a part inflate.
struct ReadLimits {
    std::uint64_t wholePartBytes = 64ull << 20;   // small parts read whole: workbook.xml, rels, styles
    std::uint64_t streamedPartBytes = 2ull << 30; // parts read as streams: the sheet, the shared strings
    std::size_t longestXmlToken = 16u << 20;      // one tag or text run of a streamed part
};

// A part being inflated, read piece by piece.
class ZipStream : public ByteSource {
public:
    ZipStream(zip_file* file, std::string partName, std::uint64_t limit, const std::string& displayName);
    ~ZipStream() override;
    ZipStream(const ZipStream&) = delete;
    ZipStream& operator=(const ZipStream&) = delete;

    // Fills up to capacity bytes; 0 at the end of the part. Throws WorkbookError on damage or limit.
    std::size_t Read(char* buffer, std::size_t capacity) override;

private:
    zip_file* file_;
    std::string partName_;
    std::uint64_t limit_;
    std::uint64_t total_ = 0;
    std::string displayName_;
};

class ZipArchive {
public:
    // Opens the workbook file; tells a missing, unreadable, non-zip, legacy .xls or encrypted file apart.
    static std::unique_ptr<ZipArchive> OpenFile(const std::filesystem::path& path, std::string displayName);
    // Opens a package held in memory; bytes must outlive the archive.
    static std::unique_ptr<ZipArchive> OpenMemory(std::string_view bytes, std::string displayName);
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    // The entry of a part name (without leading '/', letter case ignored as package part names are).
    std::optional<std::uint64_t> Find(std::string_view partName) const;
    // The whole part as bytes, refused beyond limit.
    std::string ReadAll(std::uint64_t entry, std::uint64_t limit) const;
    std::unique_ptr<ZipStream> OpenStream(std::uint64_t entry, std::uint64_t limit) const;
    // A stream of a large part that inflates ahead on a helper thread, through an archive object of its
    // own so that this one stays free for the caller; small parts are read directly.
    std::unique_ptr<ByteSource> OpenPrefetchStream(std::uint64_t entry, std::uint64_t limit) const;
    // A stream of the entry, made to inflate ahead on a helper thread when the part is large.
    std::unique_ptr<ByteSource> Prefetching(std::uint64_t entry, std::unique_ptr<ByteSource> stream) const;
    // A stream through an archive object of its own, which another thread may read while this one is in use.
    std::unique_ptr<ByteSource> OpenDetachedStream(std::uint64_t entry, std::uint64_t limit) const;
    // Where a part's packed bytes can be read raw (deflate or stored, not encrypted): what the directory says.
    struct RawInfo {
        bool stored = false;
        std::uint64_t packedSize = 0;
        std::uint64_t size = 0;
        std::uint32_t crc = 0;
        bool operator==(const RawInfo&) const = default;
    };
    // None for an archive in memory or a part that cannot be read raw.
    std::optional<RawInfo> Raw(std::uint64_t entry) const;
    // The packed bytes of a part from offset from on, read through this archive object.
    std::unique_ptr<ByteSource> OpenRaw(std::uint64_t entry, std::uint64_t from) const;
    // A second archive object on the same file or bytes, for another thread.
    std::unique_ptr<ZipArchive> Reopen() const;
    // The part's name in the zip directory.
    std::string EntryName(std::uint64_t entry) const;
    // The inflated size the zip directory claims for an entry (not trusted for limits).
    std::uint64_t DeclaredSize(std::uint64_t entry) const;
    const std::string& DisplayName() const { return displayName_; }

private:
    ZipArchive(zip* archive, std::string displayName);
    zip_file* OpenEntry(std::uint64_t entry, std::uint64_t limit) const;

    zip* archive_;
    std::string displayName_;
    std::filesystem::path path_; // of a file archive
    std::string_view bytes_;     // of an archive in memory
    bool inMemory_ = false;
};

} // namespace quenlo
