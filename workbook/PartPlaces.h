#pragma once
// Places to resume inflating a packed part from, learned while the part is inflated for a scan anyway (the
// method of zlib's zran example): at a deflate block boundary, the packed offset and bit, the inflated
// offset and the last 32 KiB inflated (kept deflated, so a point costs about 10 kB). A stored part needs
// offsets only.

#include "workbook/ByteSource.h"
#include "workbook/ZipArchive.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quenlo {

struct ResumePoint {
    std::uint64_t packed = 0;   // first packed byte not consumed
    std::uint64_t inflated = 0; // inflated offset of the point
    int bits = 0;               // bits of the byte before packed still unused
    std::string window;         // the 32 KiB before inflated, deflated
};

struct PartPlaces {
    ZipArchive::RawInfo raw;
    std::vector<ResumePoint> points; // ascending
    std::size_t MemoryBytes() const;
};

// A deflated part's bytes, inflated here from its packed bytes so that a point is noted about every
// spacing bytes, into out (which must outlive the source and is read only once it is gone). The bytes
// and errors are libzip's: on anything this inflater does not accept (damage, a size or checksum other
// than the directory's) it resets out and hands the rest of the part over to libzip's own stream, which
// then reports the damage or gives the bytes. Through an archive object of its own, so it may be read on
// another thread than the one that made it. Throws WorkbookError beyond limit, or once stop is set.
class LearningSource : public ByteSource {
public:
    LearningSource(const ZipArchive& archive, std::uint64_t entry, ZipArchive::RawInfo raw, std::uint64_t spacing,
                   std::uint64_t limit, std::optional<PartPlaces>& out, const std::atomic<bool>* stop = nullptr);
    ~LearningSource() override;
    LearningSource(const LearningSource&) = delete;
    LearningSource& operator=(const LearningSource&) = delete;

    std::size_t Read(char* buffer, std::size_t capacity) override;

private:
    struct Inflater;
    // False when this inflater cannot go on; what it wrote into buffer is then not handed out.
    bool Inflate(char* buffer, std::size_t capacity, std::size_t& produced);
    bool Produced(const char* bytes, std::size_t count);
    void NotePoint();
    void FallBack();

    std::unique_ptr<ZipArchive> own_;
    std::uint64_t entry_;
    std::unique_ptr<ByteSource> packed_;
    std::unique_ptr<Inflater> inflater_;
    std::unique_ptr<ByteSource> fallback_;
    std::optional<PartPlaces>& out_;
    std::uint64_t spacing_;
    std::uint64_t limit_;
    const std::atomic<bool>* stop_;
    ZipArchive::RawInfo raw_;
    std::uint64_t total_ = 0;     // inflated so far
    std::uint64_t handedOut_ = 0; // of which returned by Read
    std::uint64_t lastPoint_ = 0;
    std::uint32_t crc_ = 0;
    bool ended_ = false;
};

// The part's inflated bytes from offset on, after prefix, resumed at the nearest point before offset and
// read through archive. Throws WorkbookError when the packed bytes do not fit the places.
std::unique_ptr<ByteSource> OpenResumed(const ZipArchive& archive, std::uint64_t entry, const PartPlaces& places,
                                        std::uint64_t offset, std::string prefix);

} // namespace quenlo
