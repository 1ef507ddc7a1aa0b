/*
 * Walks the shared strings on a worker thread, held back by an allowance that the scanning thread
 * raises. WaitForItem gates each string, Read keeps the wanted ones, and Take waits for the end
 * and sorts the wanted indexes into kept and missed. The usual order is Allow many times, then
 * Want, then Take; without Want, Take may wait for an allowance that never comes. mutex_ guards
 * the shared results, while the two atomics let Allow skip the lock when nobody needs waking.
 */
#include "workbook/SharedStringFollower.h"

#include "workbook/SharedStrings.h"
#include "workbook/StringItem.h"

#include <algorithm>
#include <limits>

namespace quenlo {

namespace {

// The reader waits until it may read this many strings at once, so the scan wakes it seldom.
constexpr std::uint32_t kBatch = 16384;
// As the highest value it keeps ordinary counts below wakeAt_, so Allow does not notify while the
// reader is busy.
constexpr std::uint32_t kNotWaiting = std::numeric_limits<std::uint32_t>::max();

} // namespace

SharedStringFollower::SharedStringFollower(const WorkbookPackage& package)
    : stream_(package.Archive().OpenDetachedStream(*package.SharedStringsEntry(), package.Limits().streamedPartBytes)),
      partName_(package.SharedStringsPart()), displayName_(package.DisplayName()),
      longestToken_(package.Limits().longestXmlToken), wakeAt_(kNotWaiting) {
    worker_ = std::thread([this] { Run(); });
}

SharedStringFollower::~SharedStringFollower() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    worker_.join();
}

void SharedStringFollower::Allow(std::uint32_t count) {
    allowed_.store(count);
    // Paired with WaitForItem: either the reader sees the new allowance or this sees it waiting.
    if (count >= wakeAt_.load()) {
        // Taking the lock ensures the reader is either before its test or already asleep, so the
        // notification cannot fall in between.
        const std::lock_guard lock(mutex_);
        changed_.notify_all();
    }
}

void SharedStringFollower::Want(std::vector<std::uint32_t> wanted) {
    {
        const std::lock_guard lock(mutex_);
        wanted_ = std::move(wanted);
    }
    changed_.notify_all();
}

SharedStringFollower::Result SharedStringFollower::Take() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return done_; });
    const std::vector<std::uint32_t> none;
    const std::vector<std::uint32_t>& wanted = wanted_ ? *wanted_ : none;
    // A failure past the last wanted string is one a plain pass up to that string would not meet.
    if (failure_ && !wanted.empty() && reading_ <= wanted.back()) {
        std::rethrow_exception(failure_);
    }
    Result result;
    result.passed = passed_;
    for (const std::uint32_t index : wanted) {
        if (kept_.count(index) == 0) {
            result.missed.push_back(index);
        }
    }
    // Moves the texts out, so Take gives them only once.
    result.kept = std::move(kept_);
    return result;
}

void SharedStringFollower::Run() {
    try {
        Read();
    } catch (...) { // handed to Take, which decides whether it matters
        const std::lock_guard lock(mutex_);
        failure_ = std::current_exception();
    }
    {
        const std::lock_guard lock(mutex_);
        done_ = true;
    }
    changed_.notify_all();
}

bool SharedStringFollower::WaitForItem(std::uint32_t index, bool& wanted) {
    std::unique_lock lock(mutex_);
    if (!stopping_ && !wanted_ && index >= allowed_.load()) {
        // With index 100 and an allowance of 100, the reader sleeps until 16484 is allowed, then
        // reads up to 16483 without waiting again.
        const std::uint32_t wakeAt = index + kBatch;
        wakeAt_.store(wakeAt);
        changed_.wait(lock, [&] { return stopping_ || wanted_ || allowed_.load() >= wakeAt; });
        wakeAt_.store(kNotWaiting);
    }
    // An empty list stops the reader at once. Both this test and the binary search below rely on
    // ascending order.
    if (stopping_ || (wanted_ && (wanted_->empty() || index > wanted_->back()))) {
        return false;
    }
    reading_ = index;
    wanted = wanted_ && std::binary_search(wanted_->begin(), wanted_->end(), index);
    return true;
}

void SharedStringFollower::Read() {
    std::string text;
    WalkSharedStrings(*stream_, partName_, displayName_, longestToken_, [&](std::uint32_t index, XmlScanner& scanner) {
        bool wanted = false;
        if (!WaitForItem(index, wanted)) {
            return false;
        }
        // Unwanted strings are read too, so a failure in one of them is noticed as well.
        ReadStringItem(scanner, text, wanted);
        const std::lock_guard lock(mutex_);
        if (wanted) {
            kept_.emplace(index, text);
        }
        passed_ = index + 1;
        // Moves on already here, so a failure between two strings counts towards the next one.
        reading_ = index + 1;
        return true;
    });
}

} // namespace quenlo
