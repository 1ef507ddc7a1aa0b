/*
 * Types key sequences on a worker thread fed by a job queue, so that the owning thread never waits
 * for keys. The first non-empty Send of a run queues a Begin ahead of its Sequence, and EndRun or
 * Cancel queues the End that restores the keyboard. The queue and its counters are shared under
 * mutex_, while run state such as runOpen_ belongs to the owning thread; the worker reports back
 * only through queued calls. Each job carries the generation of its run, which lets both sides
 * drop what a cancelled or failed run left behind.
 */
#include "typing/KeySenderQueued.h"

#include "typing/KeySequence.h"

#include <QMetaObject>
#include <algorithm>
#include <tuple>

namespace quenlo {

namespace {

// Names at most ten characters: twelve give ten descriptions and "and 2 more".
QString ListCharacters(const std::u32string& chars) {
    QStringList parts;
    for (char32_t cp : chars.substr(0, 10))
        parts << DescribeCharacter(cp);
    if (chars.size() > 10)
        parts << QStringLiteral("and %1 more").arg(chars.size() - 10);
    return parts.join(QStringLiteral(", "));
}

// Keeps the order of first appearance and adds no duplicates: "ab" merged with "bcc" gives "abc".
std::u32string Merge(std::u32string a, const std::u32string& b) {
    for (char32_t cp : b) {
        if (a.find(cp) == std::u32string::npos)
            a += cp;
    }
    return a;
}

std::u32string StructurallyUntypable(const std::u32string& chars) {
    std::u32string out;
    for (char32_t cp : chars) {
        if (!IsTypableCodePoint(cp))
            out += cp;
    }
    return out;
}

} // namespace

KeySenderQueued::KeySenderQueued(QString backendName, DriverFactory makeDriver, QObject* parent)
    : KeySender(parent), backendName_(std::move(backendName)), makeDriver_(std::move(makeDriver)) {
    // Started in the body, when all members are constructed, because WorkerLoop uses them at once.
    worker_ = std::thread([this] { WorkerLoop(); });
}

KeySenderQueued::~KeySenderQueued() {
    {
        std::lock_guard lock(mutex_);
        // A run cancelled just before (the window closing) still has its End queued: keep it.
        const bool endQueued =
            std::any_of(jobs_.begin(), jobs_.end(), [](const Job& j) { return j.kind == Job::Kind::End; });
        jobs_.clear();
        pending_ = 0;
        cancel_ = true;
        // The worker leaves only when the queue is empty, so this End still restores the keyboard
        // before join returns.
        if (runOpen_ || endQueued)
            jobs_.push_back({Job::Kind::End, {}, {}, kShutdownWaitMs, generation_});
        stopping_ = true;
    }
    wake_.notify_one();
    worker_.join();
}

// Made on first use and without a lock, so only the owning thread may call this; the worker has a
// driver of its own.
KeyDriver& KeySenderQueued::QueryDriver() const {
    if (!queryDriver_)
        queryDriver_ = makeDriver_();
    return *queryDriver_;
}

KeyResult KeySenderQueued::Available() const {
    const DriverResult r = QueryDriver().Available();
    return r.ok ? KeyResult::Ok() : KeyResult::Failed(QString::fromStdString(r.message));
}

KeyResult KeySenderQueued::Prepare(const QStringList& cellTexts) {
    if (Busy())
        return KeyResult::Failed(QStringLiteral("Keys of the previous row are still being typed."));
    if (runOpen_)
        EndRun(); // the previous row's run was left open: restore the keyboard before this one
    if (KeyResult available = Available(); !available)
        return available;
    std::u32string chars;
    for (const QString& text : cellTexts)
        chars = Merge(chars, DistinctCharacters(TextActions(text)));
    // Both checks may report the same character; Merge lists it once.
    const std::u32string bad = Merge(StructurallyUntypable(chars), QueryDriver().Untypable(chars));
    if (!bad.empty())
        return KeyResult::Failed(
            QStringLiteral("This row cannot be typed: these characters have no key: %1.").arg(ListCharacters(bad)));
    // Kept for the Begin that the first Send queues, so that the whole row is planned and not just
    // its first sequence.
    preparedChars_ = chars;
    prepared_ = true;
    Push({Job::Kind::Prepare, {}, chars, 0, generation_});
    return KeyResult::Ok();
}

KeyResult KeySenderQueued::CheckFocusForSend() const {
    const WindowId focused = QueryDriver().FocusedWindow();
    if (focused != 0 && (IsOwnWindow(focused) || QueryDriver().OwnedByThisProcess(focused)))
        return KeyResult::Failed(QStringLiteral("Nothing was typed: this tool's own window has the keyboard focus. "
                                                "Click into the form you want to fill in and start again."));
    return KeyResult::Ok();
}

KeyResult KeySenderQueued::Send(const QString& keySequence) {
    auto parsed = ParseKeySequence(keySequence);
    if (auto* error = std::get_if<KeySequenceError>(&parsed))
        return KeyResult::Failed(error->message);
    KeyActions actions = std::get<KeyActions>(std::move(parsed));
    // While busy, the sequence still pending brings AllSent itself; when idle nothing else would,
    // so it is posted here.
    if (actions.empty()) {
        if (!Busy())
            PostAllSent(generation_);
        return KeyResult::Ok();
    }
    const std::u32string chars = DistinctCharacters(actions);
    if (const std::u32string bad = StructurallyUntypable(chars); !bad.empty())
        return KeyResult::Failed(
            QStringLiteral("Nothing was typed: these characters have no key: %1.").arg(ListCharacters(bad)));
    // A focus of 0 passes; the worker checks again just before typing, as the focus may move in
    // between.
    if (KeyResult focus = CheckFocusForSend(); !focus)
        return focus;
    if (!runOpen_) {
        Push({Job::Kind::Begin, {}, prepared_ ? Merge(preparedChars_, chars) : chars, 0, generation_});
        runOpen_ = true;
        prepared_ = false;
    }
    // Must come before the Push: the worker may send the first key as soon as the job is queued.
    HoldOwnKeys();
    Push({Job::Kind::Sequence, std::move(actions), {}, 0, generation_});
    return KeyResult::Ok();
}

void KeySenderQueued::EndRun() {
    prepared_ = false;
    if (!runOpen_) {
        PostRunEnded();
        return;
    }
    // Cleared at once, not when the worker is done, so that a Send right after this queues a new
    // Begin behind the End.
    runOpen_ = false;
    Push({Job::Kind::End, {}, {}, kEndRunWaitMs, generation_});
}

void KeySenderQueued::Cancel() {
    prepared_ = false;
    ++generation_; // signals still under way from the worker belong to the cancelled run
    bool restoring = false;
    {
        std::lock_guard lock(mutex_);
        // The sequence being typed, if any, still counts until the worker has stopped it.
        pending_ -= int(std::erase_if(jobs_, [](const Job& j) { return j.kind == Job::Kind::Sequence; }));
        // An End that EndRun queued stays: it restores the keyboard and then reports the run ended.
        std::erase_if(jobs_, [](const Job& j) { return j.kind == Job::Kind::Begin; });
        // An End queued or running posts RunEnded itself, so no second one is posted below.
        restoring = endsOutstanding_ > 0;
        cancel_ = true;
    }
    if (!Busy())
        ReleaseOwnKeys(); // else once the worker has stopped the sequence it is typing
    if (runOpen_) {
        runOpen_ = false;
        // Carries the new generation, so that a failure of the cancelled sequence, which drops the
        // jobs of its own generation, leaves this End in place.
        Push({Job::Kind::End, {}, {}, kEndRunWaitMs, generation_});
    } else if (!restoring) {
        PostRunEnded();
    }
}

bool KeySenderQueued::Busy() const {
    std::lock_guard lock(mutex_);
    return pending_ > 0;
}

WindowId KeySenderQueued::FocusedWindow() const {
    return QueryDriver().FocusedWindow();
}

void KeySenderQueued::Push(Job job) {
    {
        std::lock_guard lock(mutex_);
        // Counted under the same lock as the push, so the worker cannot finish a job before it
        // counts. Prepare and Begin do not make the sender busy.
        if (job.kind == Job::Kind::Sequence)
            ++pending_;
        if (job.kind == Job::Kind::End)
            ++endsOutstanding_;
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void KeySenderQueued::WorkerLoop() {
    // Created, used and destroyed on this thread, as a driver must stay on one thread.
    std::unique_ptr<KeyDriver> driver;
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty())
                return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
            // Set only by a Cancel after this point, which then stops this job between keys.
            cancel_ = false;
            // Until the owning thread handles the call posted by Fail, it may still push jobs with
            // the old generation; they are counted off here without running.
            if (job.generation == failedGeneration_) {
                // The failure has ended this run already.
                if (job.kind == Job::Kind::End)
                    --endsOutstanding_;
                if (job.kind == Job::Kind::Sequence && --pending_ == 0)
                    PostReleaseWhenIdle();
                continue;
            }
        }
        if (!driver)
            driver = makeDriver_();
        RunJob(*driver, job);
    }
}

// Runs without mutex_ held, so that the owning thread can push and cancel while keys go out.
void KeySenderQueued::RunJob(KeyDriver& driver, const Job& job) {
    switch (job.kind) {
    case Job::Kind::Prepare:
        // A failure here comes again from BeginRun, which reports it as the run's.
        std::ignore = driver.PrepareRun(job.chars);
        return;
    case Job::Kind::Begin:
        if (DriverResult r = driver.BeginRun(job.chars); !r.ok)
            Fail(driver, job.generation, r.message);
        return;
    case Job::Kind::Sequence: {
        DriverResult r = CheckFocusBeforeTyping(driver);
        if (r.ok)
            r = driver.Type(job.actions, cancel_);
        bool nowIdle = false;
        {
            std::lock_guard lock(mutex_);
            --pending_;
            nowIdle = pending_ == 0;
        }
        if (!r.ok) {
            Fail(driver, job.generation, r.message); // releases the own keys itself
            return;
        }
        if (nowIdle) {
            // Posted before the release: a slot that answers AllSent with another Send makes the
            // sender busy, and the release then leaves the keys held.
            PostAllSent(job.generation);
            // A cancelled sequence stopped part-way: keys may still be on their way.
            PostReleaseWhenIdle(cancel_ ? OwnKeyGuard::kStoppedTailMs : OwnKeyGuard::kTailMs);
        }
        return;
    }
    case Job::Kind::End:
        driver.EndRun(job.waitMs);
        {
            std::lock_guard lock(mutex_);
            // Lowered only after the driver has finished, so a Cancel during the wait still sees
            // this End.
            --endsOutstanding_;
        }
        PostRunEnded();
        return;
    }
}

DriverResult KeySenderQueued::CheckFocusBeforeTyping(KeyDriver& driver) const {
    const WindowId focused = driver.FocusedWindow();
    if (focused != 0 && (IsOwnWindow(focused) || driver.OwnedByThisProcess(focused)))
        return DriverResult::Failed("Typing stopped: this tool's own window has the keyboard focus.");
    const WindowId target = TargetWindow();
    // With a target set, an unknown focus (0) stops the typing as well.
    if (target != 0 && focused != target)
        return DriverResult::Failed("Typing stopped: the keyboard focus left the window being filled in.");
    return DriverResult::Ok();
}

// A failure ends the run at once: the rest of its queue is dropped and the keyboard restored.
void KeySenderQueued::Fail(KeyDriver& driver, int generation, const std::string& message) {
    {
        std::lock_guard lock(mutex_);
        // Set under the same lock as the erase: a job of this run is either removed here or
        // skipped later by WorkerLoop.
        failedGeneration_ = generation;
        std::erase_if(jobs_, [&](const Job& j) {
            if (j.generation != generation)
                return false;
            if (j.kind == Job::Kind::Sequence)
                --pending_;
            if (j.kind == Job::Kind::End)
                --endsOutstanding_;
            return true;
        });
    }
    // Stored before the release is posted, which hands the key to the guard.
    if (const int fence = driver.Fence(); fence != 0)
        fenceKey_ = fence;
    driver.EndRun(kShutdownWaitMs);
    {
        std::lock_guard lock(mutex_);
        if (pending_ == 0)
            PostReleaseWhenIdle(OwnKeyGuard::kStoppedTailMs);
    }
    const QString text = QString::fromStdString(message);
    QMetaObject::invokeMethod(
        this,
        [this, generation, text] {
            // A Cancel in the meantime has raised the generation and reports the end of the run
            // itself.
            if (generation != generation_)
                return;
            // State is reset before the signals, so that a slot may start a new run at once, under
            // a generation the worker does not skip.
            ++generation_;
            runOpen_ = false;
            prepared_ = false;
            emit SendFailed(text);
            emit RunEnded();
        },
        Qt::QueuedConnection);
}

void KeySenderQueued::PostAllSent(int generation) {
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
            // Busy is asked again because a Send may have come in after the worker posted this.
            if (generation == generation_ && !Busy())
                emit AllSent();
        },
        Qt::QueuedConnection);
}

void KeySenderQueued::PostReleaseWhenIdle(int tailMs) {
    QMetaObject::invokeMethod(
        this,
        [this, tailMs] {
            // The exchange uses up the fence key, so a later release does not wait for it again.
            if (!Busy())
                ReleaseOwnKeys(tailMs, fenceKey_.exchange(0));
        },
        Qt::QueuedConnection);
}

// Has no generation check: after a Cancel that found an End outstanding, that older End must still
// report.
void KeySenderQueued::PostRunEnded() {
    QMetaObject::invokeMethod(
        this, [this] { emit RunEnded(); }, Qt::QueuedConnection);
}

} // namespace quenlo
