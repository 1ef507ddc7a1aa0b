#include "typing/TickCountdown.h"
