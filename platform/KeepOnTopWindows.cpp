// Windows stacking: HWND_TOPMOST without activation, and an owner window that is never shown: the shell
// gives an owned top-level window no taskbar button, and the window keeps its minimize button. Qt sets a
// top-level window's owner to its transient parent each time it shows the window, so the hidden owner is
// made the transient parent rather than set behind Qt's back.
#include "platform/KeepOnTopBackends.h"

#include <QWidget>
#include <QWindow>
#include <windows.h>

namespace quenlo::detail {

namespace {

HWND HandleOf(QWidget& window) {
    return reinterpret_cast<HWND>(window.winId());
}

// A native window that is created but never shown, deleted with the window it owns.
QWindow* MakeHiddenOwner(QWidget& window) {
    auto* owner = new QWindow;
    owner->setFlags(Qt::Tool | Qt::FramelessWindowHint);
    owner->create();
    QObject::connect(&window, &QObject::destroyed, [owner] { delete owner; });
    return owner;
}

} // namespace

void KeepOnTopWindows(QWidget& window) {
    // SWP_NOACTIVATE: without it the call would pull the focus away from the form being filled in.
    SetWindowPos(HandleOf(window), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void HideFromTaskbarWindows(QWidget& window) {
    const HWND handle = HandleOf(window); // creates the native window if need be
    QWindow* native = window.windowHandle();
    if (native == nullptr || native->transientParent() != nullptr) {
        return;
    }
    QWindow* owner = MakeHiddenOwner(window);
    native->setTransientParent(owner);
    // Qt applies the owner at the next show; a window already shown takes it now.
    SetWindowLongPtrW(handle, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(reinterpret_cast<HWND>(owner->winId())));
}

} // namespace quenlo::detail
