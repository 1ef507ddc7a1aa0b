#pragma once
// The tick-counted wait and the countdown captions it writes into the status line.
//
// A plain state machine without widgets or timers: the owner starts a wait of n ticks, feeds it one
// Tick() per timer event and shows the caption a tick returns. It knows nothing of the event loop; the
// window drives it (frmQuenlo::Delay).

#include <QString>
#include <optional>

namespace quenlo {

class TickCountdown {
public:
    // Starts a wait of n ticks: clears DelayDone and sets TicksLeft to n. A wait already running is
    // taken over (there is one count per window). n below 1 changes nothing.
    void Start(int n);

    // One tick of the running wait. Returns the caption the status line shows from this tick on, if the
    // tick changes it. A tick while no wait runs does nothing.
    std::optional<QString> Tick();

    bool DelayDone() const { return delayDone; }
    int TicksLeft() const { return ticksLeft; }
    bool Waiting() const { return ticksLeft > 0; }

    // While set, ticks write the countdown captions; while clear they only count.
    bool CountdownActive = false;

    // "Transferring in N Secs"
    static QString SecondsCaption(int seconds);
    // "Transferring . . ."
    static QString TransferringCaption();

private:
    bool delayDone = false;
    int ticksLeft = 0;
};

} // namespace quenlo
