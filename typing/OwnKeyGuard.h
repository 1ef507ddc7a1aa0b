#pragma once
// Keeps the keys of a run from acting in the tool's own windows. While held, every key event that reaches
// a window of this process is swallowed before any widget sees it: a desktop may hand keys to the tool's
// window before the tool learns that the window is active, and there a Space or Return would press a
// button. The senders hold it only while keys are going out, so the user's own typing into the tool
// between runs and in the pauses between cells is untouched.

#include <QObject>
#include <QTimer>

namespace quenlo {

class OwnKeyGuard : public QObject {
public:
    explicit OwnKeyGuard(QObject* parent = nullptr);
    ~OwnKeyGuard() override;

    // Swallows key events from now on (on the application's thread only).
    void Hold();
    // Stops swallowing after tailMs, once keys already on their way have arrived. With a fence key (a Qt
    // key code the sender pressed and released after its last key), once that key's release has arrived
    // instead, or after kFenceMs where it never does (the focus went elsewhere).
    void Release(int tailMs = kTailMs, int fenceKey = 0);

    static constexpr int kTailMs = 50;
    // After keys were stopped part-way, more are on their way: a desktop may have queued many of them
    // behind the last one the sender saw accepted (a portal's keys pass through two processes).
    static constexpr int kStoppedTailMs = 500;
    static constexpr int kFenceMs = 2000;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Lift();

    QTimer tail_;
    bool installed_ = false;
    int fenceKey_ = 0; // awaited before the guard lifts; 0 for none
};

} // namespace quenlo
