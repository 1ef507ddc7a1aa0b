/*
 * Inflates a packed part once while noting points to resume from, and later opens the part at an
 * offset by starting from such a point. LearningSource checks size and checksum as it goes and
 * switches to the archive's own stream when its inflater cannot go on. OpenResumed picks the last
 * point at or before the offset, and ResumedSource restores the bit position and window saved
 * there, then drops the bytes up to the offset. Both share RawInflate, which owns the zlib state
 * and its input buffer.
 */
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

// Deflate refers back at most 32 KiB, so this much earlier output is enough to go on from a point.
constexpr std::size_t kWindow = 32768;
constexpr std::size_t kPackedPiece = 64 * 1024;

// Only a look-up from places, or a pass that was stopped, meets these: the look-up then reads the sheet the
// ordinary way, which names the file and says what to do.
[[noreturn]] void ThrowPlaces(const std::string& what) {
    throw WorkbookError(WorkbookError::Reason::Damaged, "The workbook's " + what + ".");
}

// Z_BUF_ERROR passes because it only means that no progress was possible this time. Whether the
// input has really ended is for the caller to judge, as Next does.
void CheckZlib(int result) {
    if (result == Z_MEM_ERROR) {
        throw std::bad_alloc();
    }
    if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
        ThrowPlaces("packed part cannot be inflated");
    }
}

// Level 1 favours speed, as this runs in the middle of a scan. The buffer starts at the worst-case
// size and is then cut down, so that a kept point does not hold on to the spare room.
std::string Deflated(const unsigned char* bytes, std::size_t size) {
    uLongf length = compressBound(static_cast<uLong>(size));
    std::string out(length, '\0');
    CheckZlib(compress2(reinterpret_cast<Bytef*>(out.data()), &length, bytes, static_cast<uLong>(size), 1));
    out.resize(length);
    out.shrink_to_fit();
    return out;
}

// A buffer of kWindow bytes is enough, since NotePoint never packs more than that; longer content
// makes uncompress fail and so throws.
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
        // Negative window bits select raw deflate without a zlib header or trailer, as zip entries
        // hold it; 15 stands for a 32 KiB window.
        CheckZlib(inflateInit2(&stream, -15));
        open = true;
    }
    ~RawInflate() {
        if (open) {
            inflateEnd(&stream);
        }
    }
    // next_in points into this object's own input array, so a copy would go on reading from the
    // other object's buffer.
    RawInflate(const RawInflate&) = delete;
    RawInflate& operator=(const RawInflate&) = delete;

    // Reads more packed bytes once the last are used up; false at their end.
    bool Refill(ByteSource& packed) {
        // Bytes not yet consumed must stay, because Read would overwrite them in the same array.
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

// Gives the type declared in the header its body, while RawInflate itself stays local to this
// file.
struct LearningSource::Inflater : RawInflate {};

// Counts capacities rather than sizes, since that is the memory actually held.
std::size_t PartPlaces::MemoryBytes() const {
    std::size_t bytes = points.capacity() * sizeof(ResumePoint);
    for (const ResumePoint& point : points) {
        bytes += point.window.capacity();
    }
    return bytes;
}

LearningSource::LearningSource(const ZipArchive& archive, std::uint64_t entry, ZipArchive::RawInfo raw,
                               std::uint64_t spacing, std::uint64_t limit, std::optional<PartPlaces>& out,
                               const std::atomic<bool>* stop)
    : own_(archive.Reopen()), entry_(entry), out_(out), spacing_(spacing), limit_(limit), stop_(stop), raw_(raw) {
    // out has a value from here on and gains points as reading goes; FallBack empties it again.
    out_.emplace();
    out_->raw = raw;
    packed_ = own_->OpenRaw(entry, 0);
    inflater_ = std::make_unique<Inflater>();
}

// Defined here because unique_ptr needs the complete Inflater to destroy it.
LearningSource::~LearningSource() = default;

std::size_t LearningSource::Read(char* buffer, std::size_t capacity) {
    if (stop_ != nullptr && *stop_) {
        ThrowPlaces("part was no longer wanted");
    }
    if (fallback_ == nullptr && !ended_) {
        std::size_t produced = 0;
        if (Inflate(buffer, capacity, produced)) {
            if (total_ > limit_) {
                ThrowTooLarge(own_->DisplayName(), own_->EntryName(entry_), limit_);
            }
            // Counts only bytes really returned. What a failed Inflate wrote is not included, so
            // the fallback stream delivers those bytes again and none are lost or doubled.
            handedOut_ += produced;
            return produced;
        }
        FallBack();
    }
    return fallback_ != nullptr ? fallback_->Read(buffer, capacity) : 0;
}

bool LearningSource::Inflate(char* buffer, std::size_t capacity, std::size_t& produced) {
    z_stream& stream = inflater_->stream;
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    // zlib counts room in a 32-bit uInt, so a larger capacity is capped at 1 GiB per call.
    stream.avail_out = static_cast<uInt>(std::min<std::size_t>(capacity, 1u << 30));
    while (stream.avail_out > 0 && !ended_) {
        bool more = true;
        try {
            more = inflater_->Refill(*packed_);
        } catch (const WorkbookError&) {
            // A failed read of packed bytes is not reported here; returning false lets the
            // fallback stream meet it and report it.
            return false;
        }
        Bytef* const from = stream.next_out;
        // Z_BLOCK makes inflate stop at block boundaries, the only places where a point can be
        // noted.
        const int result = inflate(&stream, Z_BLOCK);
        if (result == Z_MEM_ERROR) {
            throw std::bad_alloc();
        }
        const auto count = static_cast<std::size_t>(stream.next_out - from);
        produced += count;
        // No progress is tolerable while packed bytes still come, but once they have run out the
        // stream is cut short.
        if ((result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) || (result == Z_BUF_ERROR && !more) ||
            !Produced(reinterpret_cast<const char*>(from), count)) {
            return false;
        }
        if (result == Z_STREAM_END) {
            ended_ = true;
            // Size and checksum can be judged only now. On a mismatch the last bytes are withheld
            // and FallBack takes over, even though ended_ is set.
            return total_ == raw_.size && crc_ == raw_.crc;
        }
        // Bit 128 says that inflate stopped right after a block, bit 64 that it is in the last
        // one, where a point would gain nothing. With a spacing of 1000, the first point falls on
        // the first boundary at or after 1000 inflated bytes.
        if ((stream.data_type & 128) != 0 && (stream.data_type & 64) == 0 && total_ >= lastPoint_ + spacing_) {
            NotePoint();
        }
    }
    return true;
}

bool LearningSource::Produced(const char* bytes, std::size_t count) {
    total_ += count;
    crc_ = static_cast<std::uint32_t>(crc32(crc_, reinterpret_cast<const Bytef*>(bytes), static_cast<uInt>(count)));
    // Output beyond the expected size is refused at once, without waiting for the end of the
    // stream.
    return total_ <= raw_.size;
}

void LearningSource::NotePoint() {
    z_stream& stream = inflater_->stream;
    std::array<unsigned char, kWindow> window;
    uInt length = kWindow;
    CheckZlib(inflateGetDictionary(&stream, window.data(), &length));
    ResumePoint point;
    point.packed = stream.total_in;
    // Produced has already counted the output up to this boundary, so total_ matches the stream's
    // position exactly.
    point.inflated = total_;
    point.bits = stream.data_type & 7;
    point.window = Deflated(window.data(), length);
    out_->points.push_back(std::move(point));
    lastPoint_ = total_;
}

// libzip reads the part again from its start; the bytes already handed out are passed over.
void LearningSource::FallBack() {
    // Points from a stream that did not check out must not be used later, so they go first.
    out_.reset();
    inflater_.reset();
    packed_.reset();
    fallback_ = own_->OpenStream(entry_, limit_);
    std::vector<char> skip(64 * 1024);
    for (std::uint64_t left = handedOut_; left > 0;) {
        const std::size_t got = fallback_->Read(skip.data(), std::min<std::uint64_t>(left, skip.size()));
        // The fallback stream ended before the bytes already handed out, so reading cannot
        // continue where it left off.
        if (got == 0) {
            ThrowDamaged(own_->DisplayName(), "the part " + own_->EntryName(entry_) + " cannot be unpacked");
        }
        left -= got;
    }
}

namespace {

// Inflates from a point on, drops what lies before the offset, and hands out the prefix first.
class ResumedSource : public ByteSource {
public:
    // point is used only during construction, so the places need not outlive the source.
    ResumedSource(std::unique_ptr<ByteSource> packed, const ResumePoint* point, std::uint64_t skip, std::string prefix,
                  bool stored)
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
        // The block starts inside this byte, whose low bits belong to the block before. With bits
        // 3 and byte 0xB4, the shift by 5 feeds in the top three bits, 101.
        CheckZlib(inflatePrime(&inflate_.stream, point->bits, static_cast<unsigned char>(last) >> (8 - point->bits)));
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
            // Zero means the end, even if bytes were still to be skipped.
            if (got == 0 || skip_ == 0) {
                return got;
            }
            const std::size_t dropped = static_cast<std::size_t>(std::min<std::uint64_t>(skip_, got));
            skip_ -= dropped;
            // The first piece reaching past the offset is moved to the front: with 10 to skip and
            // pieces of 4, two vanish whole and the third returns its last 2 bytes.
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
            // A turn that consumed input without output goes round again, because returning 0
            // would look like the end.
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
        // In a stored part packed and inflated offsets are the same, so nothing needs skipping.
        return std::make_unique<ResumedSource>(archive.OpenRaw(entry, offset), nullptr, 0, std::move(prefix), true);
    }
    // Finds the first point beyond the offset; the one before it is used. With points at 100 and
    // 200, offset 150 resumes at 100 and skips 50, offset 200 skips nothing, and offset 50 starts
    // from the beginning.
    const auto after = std::upper_bound(places.points.begin(), places.points.end(), offset,
                                        [](std::uint64_t at, const ResumePoint& point) { return at < point.inflated; });
    const ResumePoint* point = after == places.points.begin() ? nullptr : &*(after - 1);
    // With bits left over, reading starts one byte earlier so that the constructor can fetch the
    // shared byte.
    const std::uint64_t packedFrom = point == nullptr ? 0 : point->packed - (point->bits != 0 ? 1 : 0);
    const std::uint64_t skip = offset - (point == nullptr ? 0 : point->inflated);
    return std::make_unique<ResumedSource>(archive.OpenRaw(entry, packedFrom), point, skip, std::move(prefix), false);
}

} // namespace quenlo
