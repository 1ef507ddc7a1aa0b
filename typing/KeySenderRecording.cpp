/*
 * Holds sequences and end marks in one queue that a zero-interval, single-shot timer works off,
 * one item per turn of the event loop. Send, EndRun and Cancel only change the queue and start the
 * timer; ProcessOne then records a sequence or ends a run, and reports it by signal. A failure
 * there empties the queue and emits SendFailed, then RunEnded.
 */
#include "typing/KeySenderRecording.h"

#include "typing/KeySequence.h"

namespace quenlo {

KeySenderRecording::KeySenderRecording(QObject* parent) : KeySender(parent) {
    pump_.setSingleShot(true);
    pump_.setInterval(0);
    connect(&pump_, &QTimer::timeout, this, &KeySenderRecording::ProcessOne);
}

KeyResult KeySenderRecording::Prepare(const QStringList& cellTexts) {
    // The row is recorded even when it is then refused.
    preparedRows_ << cellTexts;
    QString bad;
    for (const QString& text : cellTexts) {
        for (QChar c : text) {
            if (untypable_.contains(c) && !bad.contains(c))
                bad += c;
        }
    }
    if (!bad.isEmpty())
        return KeyResult::Failed(
            QStringLiteral("This row cannot be typed: these characters have no key: %1.").arg(bad));
    return KeyResult::Ok();
}

KeyResult KeySenderRecording::Send(const QString& keySequence) {
    auto parsed = ParseKeySequence(keySequence);
    if (auto* error = std::get_if<KeySequenceError>(&parsed))
        return KeyResult::Failed(error->message);
    if (IsOwnWindow(focusedWindow_))
        return KeyResult::Failed(QStringLiteral("Nothing was typed: this tool's own window has the keyboard focus."));
    KeyActions actions = std::get<KeyActions>(std::move(parsed));
    // The first sequence with actions uses up the staged failure. Until the next turn reports it,
    // sequences are dropped although Send still returns Ok.
    if (!actions.empty() && failAhead_)
        failedAhead_ = std::exchange(failAhead_, std::nullopt);
    if (!actions.empty() && !failedAhead_)
        queue_.push_back(std::move(actions));
    // Scheduled even when nothing was queued, so that an empty sequence sent to an idle sender
    // still brings AllSent.
    Schedule();
    return KeyResult::Ok();
}

void KeySenderRecording::EndRun() {
    queue_.push_back(EndMark{});
    Schedule();
}

void KeySenderRecording::Cancel() {
    // End marks still waiting go too, so the one added below gives a single RunEnded.
    queue_.clear();
    queue_.push_back(EndMark{});
    Schedule();
}

void KeySenderRecording::Schedule() {
    if (!pump_.isActive())
        pump_.start();
}

void KeySenderRecording::ProcessOne() {
    // Tested before the queue because the failed sequence never entered it. Clearing also drops a
    // waiting end mark, which would otherwise emit RunEnded a second time.
    if (failedAhead_) {
        queue_.clear();
        emit SendFailed(*std::exchange(failedAhead_, std::nullopt));
        ++runsEnded_;
        emit RunEnded();
        return;
    }
    if (queue_.empty()) {
        emit AllSent();
        return;
    }
    auto item = std::move(queue_.front());
    queue_.pop_front();
    if (std::holds_alternative<EndMark>(item)) {
        ++runsEnded_;
        emit RunEnded();
    } else {
        // Focus is judged again here since it can move after Send returned. A target of 0 turns
        // off the comparison with the target.
        const WindowId target = TargetWindow();
        QString failure;
        if (failNext_)
            failure = *std::exchange(failNext_, std::nullopt);
        else if (IsOwnWindow(focusedWindow_))
            failure = QStringLiteral("Typing stopped: this tool's own window has the keyboard focus.");
        else if (target != 0 && focusedWindow_ != target)
            failure = QStringLiteral("Typing stopped: the keyboard focus left the window being filled in.");
        if (!failure.isEmpty()) {
            queue_.clear();
            emit SendFailed(failure);
            ++runsEnded_;
            emit RunEnded();
        } else {
            const auto& actions = std::get<KeyActions>(item);
            transcript_ << Render(actions);
            actions_.insert(actions_.end(), actions.begin(), actions.end());
            // Busy counts sequences only, so AllSent follows the last sequence even while an end
            // mark waits behind it.
            if (!Busy())
                emit AllSent();
        }
    }
    if (!queue_.empty())
        Schedule();
}

QString KeySenderRecording::Render(const KeyActions& actions) {
    QString out;
    for (const KeyAction& a : actions) {
        switch (a.kind) {
        case KeyAction::Kind::Tab:
            out += QLatin1String("<Tab>");
            break;
        case KeyAction::Kind::Return:
            out += QLatin1String("<Return>");
            break;
        case KeyAction::Kind::Character:
            out += QString::fromUcs4(&a.codePoint, 1);
            break;
        }
    }
    return out;
}

} // namespace quenlo
