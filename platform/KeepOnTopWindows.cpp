// Windows stacking: HWND_TOPMOST without activation, and an invisible owner window, which keeps an
// owned top-level window off the taskbar while it keeps its minimize button.
#include "platform/KeepOnTopBackends.h"

#include <QWidget>
#include <windows.h>

namespace quenlo::detail {

namespace {

HWND HandleOf(QWidget& window) {
    return reinterpret_cast<HWND>(window.winId());
}

HWND HiddenOwner() {
    static const HWND owner =
        CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    return owner;
}

} // namespace

void KeepOnTopWindows(QWidget& window) {
    // SWP_NOACTIVATE: without it the call would pull the focus away from the form being filled in.
    SetWindowPos(HandleOf(window), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void HideFromTaskbarWindows(QWidget& window) {
    if (HWND owner = HiddenOwner()) {
        SetWindowLongPtrW(HandleOf(window), GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(owner));
    }
}

} // namespace quenlo::detail
