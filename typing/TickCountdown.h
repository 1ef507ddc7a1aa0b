#pragma once
// The tick-counted wait state and the countdown captions it writes.

namespace quenlo {

class TickCountdown {};

} // namespace quenlo
