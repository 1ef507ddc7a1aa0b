/*
 * Opens a zip package from a file or from memory through libzip and hands out its parts as byte
 * streams. The leading bytes are compared first, so that old or protected workbooks and other
 * kinds of file get their own message before libzip sees them. A part is then found by name, and
 * the index that comes back is what the other calls take. Inflated reading goes through OpenEntry
 * into a ZipStream, which counts bytes against the limit; packed bytes come through a RawStream. A
 * stream depends on the archive object that opened it, so one meant for another thread gets a
 * second archive from Reopen.
 */
#include "workbook/ZipArchive.h"

#include "workbook/Failure.h"
#include "workbook/PrefetchSource.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <system_error>
#include <zip.h>

namespace quenlo {

namespace {

using Reason = WorkbookError::Reason;

// The file behind a libzip source. Opening it through std::filebuf keeps wide paths working everywhere.
struct FileSource {
    std::filebuf file;
    std::uint64_t size = 0;
    // Kept equal to the position in file, because ZIP_SOURCE_TELL and relative seeks are answered
    // from it and not from the filebuf.
    std::uint64_t offset = 0;
    zip_error_t error{};
};

// Serves libzip's requests on a FileSource. A failing command records its reason in source->error
// and returns -1; libzip then asks for that reason with ZIP_SOURCE_ERROR.
zip_int64_t FileSourceCallback(void* userdata, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto* source = static_cast<FileSource*>(userdata);
    switch (command) {
    case ZIP_SOURCE_OPEN:
        source->offset = 0;
        // The rewind is needed because OpenFile has already read the leading bytes and moved to
        // the end to learn the size.
        source->file.pubseekpos(0);
        return 0;
    case ZIP_SOURCE_READ: {
        // A count below length is no error: near the end of the file sgetn returns what is left,
        // then 0, which libzip takes as the end.
        const auto got = source->file.sgetn(static_cast<char*>(data), static_cast<std::streamsize>(length));
        if (got < 0) {
            zip_error_set(&source->error, ZIP_ER_READ, 0);
            return -1;
        }
        source->offset += static_cast<std::uint64_t>(got);
        return got;
    }
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->size = source->size;
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(*st);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&source->error, data, length);
    case ZIP_SOURCE_FREE:
        // The last command libzip sends. Destroying the FileSource also closes its file.
        delete source;
        return 0;
    case ZIP_SOURCE_SEEK: {
        // Turns libzip's offset and whence into an absolute position, and fails with the error set
        // if that lies outside 0 to size.
        const zip_int64_t target =
            zip_source_seek_compute_offset(source->offset, source->size, data, length, &source->error);
        if (target < 0) {
            return -1;
        }
        if (source->file.pubseekpos(target) == std::streampos(std::streamoff(-1))) {
            zip_error_set(&source->error, ZIP_ER_SEEK, 0);
            return -1;
        }
        // Updated only after the filebuf has moved, so a failed seek leaves the old offset in
        // place.
        source->offset = static_cast<std::uint64_t>(target);
        return 0;
    }
    case ZIP_SOURCE_TELL:
        return static_cast<zip_int64_t>(source->offset);
    case ZIP_SOURCE_SUPPORTS:
        // The list ends at -1. Seek, tell and stat have to be in it, since libzip refuses to open
        // an archive from a source that cannot seek; no write commands are offered.
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                              ZIP_SOURCE_SUPPORTS, -1);
    default:
        zip_error_set(&source->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

[[noreturn]] void ThrowNotXlsx(const std::string& file) {
    throw WorkbookError(Reason::NotXlsx, "The file " + Quoted(file) +
                                             " is not an Excel workbook (.xlsx). Open it in a spreadsheet program "
                                             "and save it as an Excel workbook (.xlsx).");
}

// One message covers both cases because Excel wraps a password-protected .xlsx in the same
// compound file container that .xls uses, so the leading bytes look alike. It also serves zip
// entries that are themselves encrypted.
[[noreturn]] void ThrowLegacyOrEncrypted(const std::string& file) {
    throw WorkbookError(Reason::LegacyOrEncrypted,
                        "The file " + Quoted(file) +
                            " is an Excel 97-2003 workbook (.xls) or a password-protected workbook, which cannot "
                            "be read. Open it in Excel, remove its password if it has one, and save it as an "
                            "Excel workbook (.xlsx).");
}

[[noreturn]] void ThrowUnreadable(const std::string& file, const std::string& why) {
    throw WorkbookError(Reason::Unreadable, "The workbook " + Quoted(file) + " cannot be read (" + why +
                                                "). Close programs that may lock it, check that you may read "
                                                "it, and try again.");
}

// Why a file that exists cannot be opened, in words.
std::string OpenFailureText(const std::filesystem::path& path) {
    std::error_code ec;
    // If the check itself fails, is_directory returns false and the second, more general text is
    // used.
    if (std::filesystem::is_directory(path, ec)) {
        return "it is a folder, not a file";
    }
    return "access denied or the file is locked";
}

// Returns only for data that starts like a zip; whether the package is complete is left to
// OpenFromSource. The caller passes head zero-filled, so that head[1] has a value even when fewer
// than two bytes were read. Example: a 3-byte file matches neither old format, since both need
// more bytes, and ends at ThrowNotXlsx through got < 4.
void CheckLeadingBytes(const std::array<char, 8>& head, std::streamsize got, const std::string& file) {
    static constexpr unsigned char kCompoundFile[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    if (got == 8 && std::memcmp(head.data(), kCompoundFile, 8) == 0) {
        ThrowLegacyOrEncrypted(file);
    }
    // Excel 2.x to 4.0 wrote bare BIFF streams, which begin with a BOF record.
    const auto second = static_cast<unsigned char>(head[1]);
    if (got >= 4 && head[0] == 0x09 && (second == 0x00 || second == 0x02 || second == 0x04 || second == 0x08)) {
        ThrowLegacyOrEncrypted(file);
    }
    if (got < 4 || head[0] != 'P' || head[1] != 'K') {
        ThrowNotXlsx(file);
    }
}

// Takes over source in every case. On success the archive owns it and frees it when discarded.
zip* OpenFromSource(zip_source_t* source, const std::string& file) {
    zip_error_t error;
    zip_error_init(&error);
    zip* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    const int code = zip_error_code_zip(&error);
    zip_error_fini(&error);
    if (archive != nullptr) {
        return archive;
    }
    // libzip leaves the source with the caller when opening fails. For a file this sends
    // ZIP_SOURCE_FREE, which deletes the FileSource.
    zip_source_free(source);
    if (code == ZIP_ER_NOZIP || code == ZIP_ER_INCONS) {
        ThrowDamaged(file, "it is not a complete zip package; it may have been cut short while copying");
    }
    if (code == ZIP_ER_MEMORY) {
        throw std::bad_alloc();
    }
    ThrowDamaged(file, "its zip structure cannot be read");
}

} // namespace

ZipArchive::ZipArchive(zip* archive, std::string displayName)
    : archive_(archive), displayName_(std::move(displayName)) {}

// zip_discard closes without writing anything back and frees the source, so streams opened from
// this archive must be gone before it.
ZipArchive::~ZipArchive() {
    zip_discard(archive_);
}

std::unique_ptr<ZipArchive> ZipArchive::OpenFile(const std::filesystem::path& path, std::string displayName) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        throw WorkbookError(Reason::NotFound, "The workbook " + Quoted(displayName) +
                                                  " was not found. It may have been moved, renamed or deleted; "
                                                  "choose it again with \"Browse File\".");
    }
    auto source = std::make_unique<FileSource>();
    // Folders are ruled out first, because some platforms let one be opened for reading and would
    // fail only later, with a less helpful message.
    if (std::filesystem::is_directory(path, ec) ||
        source->file.open(path, std::ios::in | std::ios::binary) == nullptr) {
        ThrowUnreadable(displayName, OpenFailureText(path));
    }
    std::array<char, 8> head{};
    // sgetn fills head while the arguments are evaluated, so CheckLeadingBytes already sees the
    // bytes through its reference.
    CheckLeadingBytes(head, source->file.sgetn(head.data(), head.size()), displayName);
    const auto end = source->file.pubseekoff(0, std::ios::end);
    if (end == std::streampos(std::streamoff(-1))) {
        ThrowUnreadable(displayName, "it cannot be read to its end");
    }
    source->size = static_cast<std::uint64_t>(std::streamoff(end));
    zip_error_init(&source->error);

    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* zipSource = zip_source_function_create(FileSourceCallback, source.get(), &error);
    zip_error_fini(&error);
    // The unique_ptr still owns the FileSource here, so this throw frees it; ownership moves only
    // once a zip source exists.
    if (zipSource == nullptr) {
        throw std::bad_alloc();
    }
    source.release(); // the zip source frees it (ZIP_SOURCE_FREE)
    std::unique_ptr<ZipArchive> archive(new ZipArchive(OpenFromSource(zipSource, displayName), displayName));
    archive->path_ = path;
    return archive;
}

std::unique_ptr<ZipArchive> ZipArchive::OpenMemory(std::string_view bytes, std::string displayName) {
    std::array<char, 8> head{};
    // Shorter input leaves the rest of head zero; empty input gives 0 and is rejected as not a
    // workbook.
    const auto got = std::min<std::size_t>(bytes.size(), head.size());
    std::memcpy(head.data(), bytes.data(), got);
    CheckLeadingBytes(head, static_cast<std::streamsize>(got), displayName);
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer. It reads the caller's bytes in place, without a
    // copy.
    zip_source_t* zipSource = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_error_fini(&error);
    if (zipSource == nullptr) {
        throw std::bad_alloc();
    }
    std::unique_ptr<ZipArchive> archive(new ZipArchive(OpenFromSource(zipSource, displayName), displayName));
    archive->bytes_ = bytes;
    archive->inMemory_ = true;
    return archive;
}

// Runs the full opening again, with its checks, so it can throw if the file has since been moved,
// locked or replaced. For memory both archives view the same bytes.
std::unique_ptr<ZipArchive> ZipArchive::Reopen() const {
    return inMemory_ ? OpenMemory(bytes_, displayName_) : OpenFile(path_, displayName_);
}

namespace {

// A part's stream together with the archive object it reads through.
class OwningStream : public ByteSource {
public:
    // stream_ is opened through the member archive_, as the parameter has been moved from by then.
    // This relies on archive_ being declared first.
    OwningStream(std::unique_ptr<ZipArchive> archive, std::uint64_t entry, std::uint64_t limit)
        : archive_(std::move(archive)), stream_(archive_->OpenStream(entry, limit)) {}
    std::size_t Read(char* buffer, std::size_t capacity) override { return stream_->Read(buffer, capacity); }

private:
    // Must stay above stream_: members are destroyed in reverse order, so the stream closes its
    // zip_file before the archive is discarded.
    std::unique_ptr<ZipArchive> archive_;
    std::unique_ptr<ZipStream> stream_;
};

// 4 MiB, or 4194304 bytes. A part of exactly this declared size is prefetched, one byte less is
// not.
constexpr std::uint64_t kPrefetchFrom = 4u << 20;

} // namespace

std::unique_ptr<ByteSource> ZipArchive::OpenPrefetchStream(std::uint64_t entry, std::uint64_t limit) const {
    if (DeclaredSize(entry) < kPrefetchFrom) {
        // This stream reads through the present archive object, so it belongs on the caller's
        // thread.
        return OpenStream(entry, limit);
    }
    return std::make_unique<PrefetchSource>(std::make_unique<OwningStream>(Reopen(), entry, limit));
}

// Reopens even for a small part, unlike OpenPrefetchStream, because the result may be read on
// another thread whatever its size.
std::unique_ptr<ByteSource> ZipArchive::OpenDetachedStream(std::uint64_t entry, std::uint64_t limit) const {
    return Prefetching(entry, std::make_unique<OwningStream>(Reopen(), entry, limit));
}

// Only the declared size is looked up here. A stream of a large part will be read on the helper
// thread, so it must not share its archive object with the caller.
std::unique_ptr<ByteSource> ZipArchive::Prefetching(std::uint64_t entry, std::unique_ptr<ByteSource> stream) const {
    if (DeclaredSize(entry) < kPrefetchFrom) {
        return stream;
    }
    return std::make_unique<PrefetchSource>(std::move(stream));
}

namespace {

// A part's packed bytes.
class RawStream : public ByteSource {
public:
    // Takes ownership of file and closes it in the destructor; copying is disabled so that it
    // cannot be closed twice.
    RawStream(zip_file* file, std::string displayName) : file_(file), displayName_(std::move(displayName)) {}
    ~RawStream() override { zip_fclose(file_); }
    RawStream(const RawStream&) = delete;
    RawStream& operator=(const RawStream&) = delete;

    std::size_t Read(char* buffer, std::size_t capacity) override {
        const zip_int64_t got = zip_fread(file_, buffer, capacity);
        if (got < 0) {
            ThrowDamaged(displayName_, "a part cannot be read");
        }
        return static_cast<std::size_t>(got);
    }

private:
    zip_file* file_;
    std::string displayName_;
};

} // namespace

std::optional<ZipArchive::RawInfo> ZipArchive::Raw(std::uint64_t entry) const {
    zip_stat_t st;
    zip_stat_init(&st);
    constexpr zip_uint64_t needed =
        ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC | ZIP_STAT_ENCRYPTION_METHOD;
    // The fields of st mean something only where their valid bit is set, hence the test for all
    // the needed bits before the methods are compared.
    if (inMemory_ || zip_stat_index(archive_, entry, 0, &st) != 0 || (st.valid & needed) != needed ||
        st.encryption_method != ZIP_EM_NONE || (st.comp_method != ZIP_CM_DEFLATE && st.comp_method != ZIP_CM_STORE)) {
        return std::nullopt;
    }
    // Stored bytes are not packed, so both sizes must agree. An entry claiming 100 packed and 120
    // unpacked bytes contradicts itself and is not offered raw.
    if (st.comp_method == ZIP_CM_STORE && st.comp_size != st.size) {
        return std::nullopt;
    }
    return RawInfo{st.comp_method == ZIP_CM_STORE, st.comp_size, st.size, st.crc};
}

std::unique_ptr<ByteSource> ZipArchive::OpenRaw(std::uint64_t entry, std::uint64_t from) const {
    zip_file* file = zip_fopen_index(archive_, entry, ZIP_FL_COMPRESSED);
    if (file == nullptr) {
        ThrowDamaged(displayName_, "the part " + EntryName(entry) + " cannot be read");
    }
    // From here the stream owns file, so an exception further down still closes it.
    auto stream = std::make_unique<RawStream>(file, displayName_);
    if (from > 0 && zip_fseek(file, static_cast<zip_int64_t>(from), SEEK_SET) != 0) {
        std::array<char, 64 * 1024> skip;
        for (std::uint64_t left = from; left > 0;) {
            const std::size_t got = stream->Read(skip.data(), std::min<std::uint64_t>(left, skip.size()));
            if (got == 0) {
                ThrowDamaged(displayName_, "the part " + EntryName(entry) + " is shorter than before");
            }
            left -= got;
        }
    }
    return stream;
}

std::optional<std::uint64_t> ZipArchive::Find(std::string_view partName) const {
    // The copy supplies the terminating null that libzip needs and can be changed for the second
    // try: xl/workbook.xml becomes xl\workbook.xml.
    std::string name(partName);
    zip_int64_t index = zip_name_locate(archive_, name.c_str(), ZIP_FL_NOCASE | ZIP_FL_ENC_GUESS);
    if (index < 0) {
        // Some writers store part names with Windows separators.
        std::replace(name.begin(), name.end(), '/', '\\');
        index = zip_name_locate(archive_, name.c_str(), ZIP_FL_NOCASE | ZIP_FL_ENC_GUESS);
    }
    if (index < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(index);
}

// Used to build error messages, so a name that cannot be read gives a placeholder instead of
// another exception.
std::string ZipArchive::EntryName(std::uint64_t entry) const {
    const char* name = zip_get_name(archive_, entry, ZIP_FL_ENC_GUESS);
    return name != nullptr ? std::string(name) : std::string("(unnamed part)");
}

// Checks an entry before unpacking it. The caller owns the returned handle; here it goes straight
// into a ZipStream, which closes it.
zip_file* ZipArchive::OpenEntry(std::uint64_t entry, std::uint64_t limit) const {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive_, entry, 0, &st) != 0) {
        ThrowDamaged(displayName_, "a part's directory entry cannot be read");
    }
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && st.encryption_method != ZIP_EM_NONE) {
        ThrowLegacyOrEncrypted(displayName_);
    }
    // An early refusal that saves inflating a part which admits to being too large. The declared
    // size may be wrong, so ZipStream::Read counts the real bytes as well. A size equal to limit
    // passes.
    if ((st.valid & ZIP_STAT_SIZE) != 0 && st.size > limit) {
        ThrowTooLarge(displayName_, EntryName(entry), limit);
    }
    zip_file* file = zip_fopen_index(archive_, entry, 0);
    if (file == nullptr) {
        // With no zip_file to ask, the reason is held by the archive.
        const int code = zip_error_code_zip(zip_get_error(archive_));
        if (code == ZIP_ER_COMPNOTSUPP) {
            ThrowDamaged(displayName_, "the part " + EntryName(entry) + " is packed with an unsupported method");
        }
        if (code == ZIP_ER_NOPASSWD || code == ZIP_ER_ENCRNOTSUPP) {
            ThrowLegacyOrEncrypted(displayName_);
        }
        ThrowDamaged(displayName_, "the part " + EntryName(entry) + " cannot be unpacked");
    }
    return file;
}

// Grows the result by what really arrives, not by the declared size. If the limit is passed, Read
// throws and no partial content is returned.
std::string ZipArchive::ReadAll(std::uint64_t entry, std::uint64_t limit) const {
    ZipStream stream(OpenEntry(entry, limit), EntryName(entry), limit, displayName_);
    std::string bytes;
    std::array<char, 64 * 1024> chunk;
    while (const std::size_t got = stream.Read(chunk.data(), chunk.size())) {
        bytes.append(chunk.data(), got);
    }
    return bytes;
}

// An unknown size counts as 0, so such a part falls below kPrefetchFrom and is read without a
// helper thread.
std::uint64_t ZipArchive::DeclaredSize(std::uint64_t entry) const {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive_, entry, 0, &st) != 0 || (st.valid & ZIP_STAT_SIZE) == 0) {
        return 0;
    }
    return st.size;
}

std::unique_ptr<ZipStream> ZipArchive::OpenStream(std::uint64_t entry, std::uint64_t limit) const {
    return std::make_unique<ZipStream>(OpenEntry(entry, limit), EntryName(entry), limit, displayName_);
}

ZipStream::ZipStream(zip_file* file, std::string partName, std::uint64_t limit, const std::string& displayName)
    : file_(file), partName_(std::move(partName)), limit_(limit), displayName_(displayName) {}

ZipStream::~ZipStream() {
    zip_fclose(file_);
}

std::size_t ZipStream::Read(char* buffer, std::size_t capacity) {
    // Ask for one byte beyond the limit, so that a part which would exceed it is caught here, not later.
    const std::uint64_t room = limit_ - total_ + 1;
    // Example: with a limit of 100 and 90 bytes read, room is 11. Ten more bytes make 100 and
    // pass; eleven make 101 and throw. After that room is 0, so another call reads nothing and
    // throws again.
    const zip_int64_t got = zip_fread(file_, buffer, std::min<std::uint64_t>(capacity, room));
    if (got < 0) {
        const int code = zip_error_code_zip(zip_file_get_error(file_));
        if (code == ZIP_ER_MEMORY) {
            throw std::bad_alloc();
        }
        // libzip can compare the checksum only at the end of the part, so earlier calls may
        // already have handed out bytes of a part that fails here.
        ThrowDamaged(displayName_,
                     "the part " + partName_ + (code == ZIP_ER_CRC ? " fails its checksum" : " cannot be unpacked"));
    }
    total_ += static_cast<std::uint64_t>(got);
    if (total_ > limit_) {
        ThrowTooLarge(displayName_, partName_, limit_);
    }
    return static_cast<std::size_t>(got);
}

} // namespace quenlo
