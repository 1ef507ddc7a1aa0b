/*
 * Runs a bounded queue between a worker thread that reads inner_ and the caller of Read. Filled
 * pieces travel through ready_, and emptied ones return through spare_, so their memory is reused.
 * mutex_ guards both queues and the flags, while current_ and offset_ belong to the reader alone,
 * so Read must not run on two threads at once. changed_ signals both ways: a piece has arrived, or
 * room has been freed.
 */
#include "workbook/PrefetchSource.h"

#include <algorithm>
#include <cstring>

namespace quenlo {

PrefetchSource::PrefetchSource(std::unique_ptr<ByteSource> inner, std::size_t pieceSize, std::size_t piecesInFlight)
    : inner_(std::move(inner)), pieceSize_(pieceSize), piecesInFlight_(piecesInFlight) {
    // Started in the body, once every member that Produce uses is initialised.
    worker_ = std::thread([this] { Produce(); });
}

PrefetchSource::~PrefetchSource() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock so that the worker cannot miss it between testing its condition and
        // going to sleep.
        stopping_ = true;
    }
    changed_.notify_all();
    worker_.join();
}

void PrefetchSource::Produce() {
    try {
        for (;;) {
            std::vector<char> piece;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [this] { return stopping_ || ready_.size() < piecesInFlight_; });
                if (stopping_) {
                    return;
                }
                if (!spare_.empty()) {
                    piece = std::move(spare_.back());
                    spare_.pop_back();
                }
            }
            piece.resize(pieceSize_);
            // Reads without the lock, so the caller can take finished pieces meanwhile.
            const std::size_t got = inner_->Read(piece.data(), piece.size());
            piece.resize(got);
            std::lock_guard lock(mutex_);
            if (got == 0) {
                finished_ = true;
            } else {
                ready_.push_back(std::move(piece));
            }
            changed_.notify_all();
            if (got == 0) {
                return;
            }
        }
    } catch (...) {
        std::lock_guard lock(mutex_);
        failure_ = std::current_exception();
        finished_ = true;
        changed_.notify_all();
    }
}

std::size_t PrefetchSource::Read(char* buffer, std::size_t capacity) {
    if (offset_ == current_.size()) {
        std::unique_lock lock(mutex_);
        if (!current_.empty()) {
            spare_.push_back(std::move(current_));
            current_ = {};
        }
        changed_.wait(lock, [this] { return !ready_.empty() || finished_; });
        // The failure is looked at only when the queue is empty, so pieces read before it are
        // still delivered first.
        if (ready_.empty()) {
            if (failure_) {
                std::rethrow_exception(failure_);
            }
            return 0;
        }
        current_ = std::move(ready_.front());
        ready_.pop_front();
        offset_ = 0;
        changed_.notify_all();
    }
    const std::size_t n = std::min(capacity, current_.size() - offset_);
    std::memcpy(buffer, current_.data() + offset_, n);
    offset_ += n;
    return n;
}

} // namespace quenlo
