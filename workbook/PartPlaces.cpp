#include "workbook/PartPlaces.h"

#include "workbook/Failure.h"
#include "workbook/WorkbookError.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <zlib.h>

namespace quenlo {

namespace {

constexpr std::size_t kWindow = 32768;
constexpr std::size_t kPackedPiece = 64 * 1024;

[[noreturn]] void ThrowPlaces(const std::string& what) {
    throw WorkbookError(WorkbookError::Reason::Damaged, "The workbook's " + what + ".");
}

void CheckZlib(int result) {
    if (result == Z_MEM_ERROR) {
        throw std::bad_alloc();
    }
    if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
        ThrowPlaces("packed part cannot be inflated");
    }
}

std::string Deflated(const unsigned char* bytes, std::size_t size) {
    uLongf length = compressBound(static_cast<uLong>(size));
    std::string out(length, '\0');
    CheckZlib(compress2(reinterpret_cast<Bytef*>(out.data()), &length, bytes, static_cast<uLong>(size), 1));
    out.resize(length);
    out.shrink_to_fit();
    return out;
}

std::string Inflated(const std::string& bytes) {
    uLongf length = kWindow;
    std::string out(kWindow, '\0');
    if (uncompress(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(bytes.data()),
                   static_cast<uLong>(bytes.size())) != Z_OK) {
        ThrowPlaces("resume point cannot be read");
    }
    out.resize(length);
    return out;
}

// A raw deflate stream over packed bytes read piece by piece.
struct RawInflate {
    z_stream stream{};
    std::array<unsigned char, kPackedPiece> input{};
    bool open = false;

    RawInflate() {
        CheckZlib(inflateInit2(&stream, -15));
        open = true;
    }
    ~RawInflate() {
        if (open) {
            inflateEnd(&stream);
        }
    }
    RawInflate(const RawInflate&) = delete;
    RawInflate& operator=(const RawInflate&) = delete;

    // Reads more packed bytes once the last are used up; false at their end.
    bool Refill(ByteSource& packed) {
        if (stream.avail_in > 0) {
            return true;
        }
        const std::size_t got = packed.Read(reinterpret_cast<char*>(input.data()), input.size());
        stream.next_in = input.data();
        stream.avail_in = static_cast<uInt>(got);
        return got > 0;
    }
};

} // namespace

struct IndexingSource::Inflater : RawInflate {};

std::size_t PartPlaces::MemoryBytes() const {
    std::size_t bytes = points.capacity() * sizeof(ResumePoint);
    for (const ResumePoint& point : points) {
        bytes += point.window.capacity();
    }
    return bytes;
}

IndexingSource::IndexingSource(std::unique_ptr<ByteSource> packed, ZipArchive::RawInfo raw, std::uint64_t spacing,
                               std::uint64_t limit, std::stop_token stop)
    : packed_(std::move(packed)), spacing_(spacing), limit_(limit), stop_(std::move(stop)) {
    places_.raw = raw;
    if (!raw.stored) {
        inflater_ = std::make_unique<Inflater>();
    }
}

IndexingSource::~IndexingSource() = default;

std::size_t IndexingSource::Read(char* buffer, std::size_t capacity) {
    if (stop_.stop_requested()) {
        ThrowPlaces("part was no longer wanted");
    }
    if (ended_ || capacity == 0) {
        return 0;
    }
    if (places_.raw.stored) {
        return ReadStored(buffer, capacity);
    }
    z_stream& stream = inflater_->stream;
    for (;;) {
        const bool more = inflater_->Refill(*packed_);
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = static_cast<uInt>(std::min<std::size_t>(capacity, 1u << 30));
        const uInt room = stream.avail_out;
        const int result = inflate(&stream, Z_BLOCK);
        CheckZlib(result);
        const std::size_t produced = room - stream.avail_out;
        if (result == Z_BUF_ERROR && !more) {
            ThrowPlaces("part is cut short");
        }
        Check(produced);
        crc_ = static_cast<std::uint32_t>(crc32(crc_, reinterpret_cast<const Bytef*>(buffer),
                                                static_cast<uInt>(produced)));
        if (result == Z_STREAM_END) {
            ended_ = true;
        } else if ((stream.data_type & 128) != 0 && (stream.data_type & 64) == 0 &&
                   total_ >= (places_.points.empty() ? 0 : places_.points.back().inflated) + spacing_) {
            NotePoint();
        }
        if (produced > 0 || ended_) {
            return produced;
        }
    }
}

std::size_t IndexingSource::ReadStored(char* buffer, std::size_t capacity) {
    const std::size_t got = packed_->Read(buffer, capacity);
    Check(got);
    crc_ = static_cast<std::uint32_t>(crc32(crc_, reinterpret_cast<const Bytef*>(buffer), static_cast<uInt>(got)));
    ended_ = got == 0;
    return got;
}

void IndexingSource::Check(std::size_t produced) {
    total_ += produced;
    if (total_ > limit_ || total_ > places_.raw.size) {
        ThrowPlaces("part is larger than its directory entry says");
    }
}

void IndexingSource::NotePoint() {
    z_stream& stream = inflater_->stream;
    std::array<unsigned char, kWindow> window;
    uInt length = kWindow;
    CheckZlib(inflateGetDictionary(&stream, window.data(), &length));
    ResumePoint point;
    point.packed = stream.total_in;
    point.inflated = total_;
    point.bits = stream.data_type & 7;
    point.window = Deflated(window.data(), length);
    places_.points.push_back(std::move(point));
}

PartPlaces IndexingSource::Take() {
    if (!ended_ || total_ != places_.raw.size || crc_ != places_.raw.crc) {
        ThrowPlaces("part does not match its directory entry");
    }
    return std::move(places_);
}

namespace {

// Inflates from a point on, drops what lies before the offset, and hands out the prefix first.
class ResumedSource : public ByteSource {
public:
    ResumedSource(std::unique_ptr<ByteSource> packed, const ResumePoint* point, std::uint64_t skip,
                  std::string prefix, bool stored)
        : packed_(std::move(packed)), prefix_(std::move(prefix)), skip_(skip), stored_(stored) {
        if (stored_ || point == nullptr || point->bits == 0) {
            if (!stored_ && point != nullptr) {
                SetWindow(*point);
            }
            return;
        }
        char last = 0;
        if (packed_->Read(&last, 1) != 1) {
            ThrowPlaces("part is shorter than before");
        }
        CheckZlib(inflatePrime(&inflate_.stream, point->bits,
                               static_cast<unsigned char>(last) >> (8 - point->bits)));
        SetWindow(*point);
    }

    std::size_t Read(char* buffer, std::size_t capacity) override {
        if (prefixAt_ < prefix_.size()) {
            const std::size_t n = std::min(capacity, prefix_.size() - prefixAt_);
            std::memcpy(buffer, prefix_.data() + prefixAt_, n);
            prefixAt_ += n;
            return n;
        }
        for (;;) {
            const std::size_t got = Next(buffer, capacity);
            if (got == 0 || skip_ == 0) {
                return got;
            }
            const std::size_t dropped = static_cast<std::size_t>(std::min<std::uint64_t>(skip_, got));
            skip_ -= dropped;
            if (dropped < got) {
                std::memmove(buffer, buffer + dropped, got - dropped);
                return got - dropped;
            }
        }
    }

private:
    void SetWindow(const ResumePoint& point) {
        const std::string window = Inflated(point.window);
        CheckZlib(inflateSetDictionary(&inflate_.stream, reinterpret_cast<const Bytef*>(window.data()),
                                       static_cast<uInt>(window.size())));
    }

    std::size_t Next(char* buffer, std::size_t capacity) {
        if (stored_) {
            return packed_->Read(buffer, capacity);
        }
        z_stream& stream = inflate_.stream;
        while (!ended_) {
            const bool more = inflate_.Refill(*packed_);
            stream.next_out = reinterpret_cast<Bytef*>(buffer);
            stream.avail_out = static_cast<uInt>(std::min<std::size_t>(capacity, 1u << 30));
            const uInt room = stream.avail_out;
            const int result = inflate(&stream, Z_NO_FLUSH);
            CheckZlib(result);
            if (result == Z_BUF_ERROR && !more) {
                ThrowPlaces("part is cut short");
            }
            ended_ = result == Z_STREAM_END;
            if (room > stream.avail_out) {
                return room - stream.avail_out;
            }
        }
        return 0;
    }

    std::unique_ptr<ByteSource> packed_;
    RawInflate inflate_;
    std::string prefix_;
    std::size_t prefixAt_ = 0;
    std::uint64_t skip_;
    bool stored_;
    bool ended_ = false;
};

} // namespace

std::unique_ptr<ByteSource> OpenResumed(const ZipArchive& archive, std::uint64_t entry, const PartPlaces& places,
                                        std::uint64_t offset, std::string prefix) {
    if (places.raw.stored) {
        return std::make_unique<ResumedSource>(archive.OpenRaw(entry, offset), nullptr, 0, std::move(prefix), true);
    }
    const auto after = std::upper_bound(places.points.begin(), places.points.end(), offset,
                                        [](std::uint64_t at, const ResumePoint& point) { return at < point.inflated; });
    const ResumePoint* point = after == places.points.begin() ? nullptr : &*(after - 1);
    const std::uint64_t packedFrom = point == nullptr ? 0 : point->packed - (point->bits != 0 ? 1 : 0);
    const std::uint64_t skip = offset - (point == nullptr ? 0 : point->inflated);
    return std::make_unique<ResumedSource>(archive.OpenRaw(entry, packedFrom), point, skip, std::move(prefix), false);
}

} // namespace quenlo
