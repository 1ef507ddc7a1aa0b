#include "typing/KeySender.h"

namespace quenlo {

// The window lists are read by worker threads of the backends, hence the mutex.
void KeySender::SetOwnWindows(const QList<WindowId>& windows) {
    std::lock_guard lock(windowsMutex_);
    ownWindows_ = windows;
}

void KeySender::SetTargetWindow(WindowId window) {
    std::lock_guard lock(windowsMutex_);
    targetWindow_ = window;
}

bool KeySender::IsOwnWindow(WindowId window) const {
    std::lock_guard lock(windowsMutex_);
    return window != 0 && ownWindows_.contains(window);
}

WindowId KeySender::TargetWindow() const {
    std::lock_guard lock(windowsMutex_);
    return targetWindow_;
}

} // namespace quenlo
