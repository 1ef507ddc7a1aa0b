#pragma once
// A sender that types nothing and records what it would have typed, for tests of the logic above the
// platform. It behaves like a real backend on the event loop: Send returns at once and the keys "go out"
// one sequence per turn of the event loop, then AllSent. The focused window and failures can be staged.

#include "typing/KeySender.h"

#include <QTimer>
#include <algorithm>
#include <deque>
#include <optional>

namespace quenlo {

class KeySenderRecording : public KeySender {
    Q_OBJECT
public:
    explicit KeySenderRecording(QObject* parent = nullptr);

    QString BackendName() const override { return QStringLiteral("recording"); }
    KeyResult Available() const override { return KeyResult::Ok(); }
    KeyResult Prepare(const QStringList& cellTexts) override;
    KeyResult Send(const QString& keySequence) override;
    void EndRun() override;
    void Cancel() override;
    bool Busy() const override {
        return std::any_of(queue_.begin(), queue_.end(),
                           [](const auto& i) { return std::holds_alternative<KeyActions>(i); });
    }
    WindowId FocusedWindow() const override { return focusedWindow_; }

    // What has been typed: one entry per sequence, characters as themselves, keys as <Tab> and <Return>.
    QStringList Transcript() const { return transcript_; }
    // Everything typed, one action per key.
    const KeyActions& Actions() const { return actions_; }
    // The rows handed to Prepare, in order.
    QList<QStringList> PreparedRows() const { return preparedRows_; }
    int RunsEnded() const { return runsEnded_; }

    // Staging: the window that counts as focused; characters Prepare reports as untypable; a failure that
    // stops sending when the next sequence goes out.
    void SetFocusedWindow(WindowId window) { focusedWindow_ = window; }
    void SetUntypable(const QString& characters) { untypable_ = characters; }
    void FailNextSequence(const QString& message) { failNext_ = message; }
    // As a sender whose worker is ahead of the window: the next sequence fails at once, so the sender is
    // idle when Send returns (what follows is dropped), and the failure arrives on the next turn.
    void FailNextSequenceAhead(const QString& message) { failAhead_ = message; }

    // Renders actions as the transcript does.
    static QString Render(const KeyActions& actions);

private:
    struct EndMark {};
    void ProcessOne();
    void Schedule();

    std::deque<std::variant<KeyActions, EndMark>> queue_;
    QTimer pump_;
    QStringList transcript_;
    KeyActions actions_;
    QList<QStringList> preparedRows_;
    int runsEnded_ = 0;
    WindowId focusedWindow_ = 0;
    QString untypable_;
    std::optional<QString> failNext_;
    std::optional<QString> failAhead_;
    std::optional<QString> failedAhead_;
};

} // namespace quenlo
