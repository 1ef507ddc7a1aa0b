#pragma once
// Places to resume inflating a packed part from, learned while it is inflated once (the method of zlib's
// zran example): at a deflate block boundary, the packed offset and bit, the inflated offset and the last
// 32 KiB inflated (kept deflated, so a point costs a few kB). A stored part needs offsets only.

#include "workbook/ByteSource.h"
#include "workbook/ZipArchive.h"

#include <cstdint>
#include <memory>
#include <stop_token>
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

// Inflates a part's packed bytes, noting a point about every spacing inflated bytes. At the end the size
// and checksum must be the directory's. Throws WorkbookError on damage, beyond limit, or once stop is asked.
class IndexingSource : public ByteSource {
public:
    IndexingSource(std::unique_ptr<ByteSource> packed, ZipArchive::RawInfo raw, std::uint64_t spacing,
                   std::uint64_t limit, std::stop_token stop);
    ~IndexingSource() override;
    IndexingSource(const IndexingSource&) = delete;
    IndexingSource& operator=(const IndexingSource&) = delete;

    std::size_t Read(char* buffer, std::size_t capacity) override;
    // The places, once Read has returned 0.
    PartPlaces Take();

private:
    struct Inflater;
    std::size_t ReadStored(char* buffer, std::size_t capacity);
    void NotePoint();
    void Check(std::size_t produced);

    std::unique_ptr<ByteSource> packed_;
    std::unique_ptr<Inflater> inflater_;
    PartPlaces places_;
    std::uint64_t spacing_;
    std::uint64_t limit_;
    std::stop_token stop_;
    std::uint64_t total_ = 0;
    std::uint32_t crc_ = 0;
    bool ended_ = false;
};

// The part's inflated bytes from offset on, after prefix, resumed at the nearest point before offset.
std::unique_ptr<ByteSource> OpenResumed(const ZipArchive& archive, std::uint64_t entry, const PartPlaces& places,
                                        std::uint64_t offset, std::string prefix);

} // namespace quenlo
