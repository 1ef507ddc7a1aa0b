#pragma once
// A keystroke sender over a platform driver: sequences are queued on the window's thread and typed by a
// worker thread that owns its own driver (for X11, its own display connection), so the window's event
// loop never waits for keys. The worker reports back through queued signals. From the moment a sequence
// is queued until the worker has typed or dropped every one, key events reaching the tool's own windows
// are swallowed. Backends (KeySenderX11, KeySenderWindows, KeySenderWayland) are this class with their
// driver.

#include "typing/KeyDriver.h"
#include "typing/KeySender.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <thread>

namespace quenlo {

class KeySenderQueued : public KeySender {
    Q_OBJECT
public:
    using DriverFactory = std::function<std::unique_ptr<KeyDriver>()>;

    KeySenderQueued(QString backendName, DriverFactory makeDriver, QObject* parent = nullptr);
    // Drops what is queued and waits (briefly) for the worker to restore the keyboard.
    ~KeySenderQueued() override;

    QString BackendName() const override { return backendName_; }
    KeyResult Available() const override;
    KeyResult Prepare(const QStringList& cellTexts) override;
    KeyResult Send(const QString& keySequence) override;
    void EndRun() override;
    void Cancel() override;
    bool Busy() const override;
    WindowId FocusedWindow() const override;

    // How long the end of a run waits for the target to read the last keys before restoring the keymap.
    static constexpr int kEndRunWaitMs = 3000;
    static constexpr int kShutdownWaitMs = 300;

private:
    struct Job {
        enum class Kind { Prepare, Begin, Sequence, End } kind;
        KeyActions actions;   // Sequence
        std::u32string chars; // Prepare, Begin
        int waitMs = 0;       // End
        int generation = 0;
    };

    KeyDriver& QueryDriver() const;
    KeyResult CheckFocusForSend() const;
    void Push(Job job);
    void WorkerLoop();
    void RunJob(KeyDriver& driver, const Job& job);
    DriverResult CheckFocusBeforeTyping(KeyDriver& driver) const;
    void PostReleaseWhenIdle(int tailMs = OwnKeyGuard::kTailMs);
    void Fail(KeyDriver& driver, int generation, const std::string& message);
    void PostAllSent(int generation);
    void PostRunEnded();

    QString backendName_;
    DriverFactory makeDriver_;
    mutable std::unique_ptr<KeyDriver> queryDriver_; // window's thread only

    // Window's thread only.
    bool runOpen_ = false;
    bool prepared_ = false;
    std::u32string preparedChars_;
    int generation_ = 0;

    // Shared with the worker, under mutex_.
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    int pending_ = 0;         // sequences queued or being typed
    int endsOutstanding_ = 0; // End jobs queued or being run
    int failedGeneration_ = -1;
    bool stopping_ = false;
    std::atomic<bool> cancel_{false};
    std::atomic<int> fenceKey_{0}; // from the driver's Fence after a failure, for the guard's release
    std::thread worker_;
};

} // namespace quenlo
