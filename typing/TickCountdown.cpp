/*
 * Counts a wait down by ticks, 100 to the second, and hands back a caption only on ticks that
 * change it.
 */
#include "typing/TickCountdown.h"

namespace quenlo {

namespace {
constexpr int TicksPerSecond = 100;
}

void TickCountdown::Start(int n) {
    if (n < 1) {
        return;
    }
    delayDone = false;
    ticksLeft = n;
}

std::optional<QString> TickCountdown::Tick() {
    if (ticksLeft <= 0) {
        return std::nullopt;
    }
    --ticksLeft;
    std::optional<QString> caption;
    if (CountdownActive) {
        // Zero is tested first because it is a multiple of 100 too. After Start(250), captions
        // come at 200, 100 and 0 ticks left.
        if (ticksLeft == 0) {
            caption = TransferringCaption();
        } else if (ticksLeft % TicksPerSecond == 0) {
            caption = SecondsCaption(ticksLeft / TicksPerSecond);
        }
    }
    if (ticksLeft == 0) {
        delayDone = true;
    }
    return caption;
}

QString TickCountdown::SecondsCaption(int seconds) {
    return QStringLiteral("Transferring in %1 Secs").arg(seconds);
}

QString TickCountdown::TransferringCaption() {
    return QStringLiteral("Transferring . . .");
}

} // namespace quenlo
