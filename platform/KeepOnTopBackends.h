#pragma once
// The stacking backends behind KeepOnTop.h; each is compiled only on the system it serves.

class QWidget;

namespace quenlo::detail {

// Raise without activation, for a shown window.
void KeepOnTopX11(QWidget& window);
void HideFromTaskbarX11(QWidget& window);
void ActivateWhenFirstShownX11(QWidget& window);

void KeepOnTopWindows(QWidget& window);

// Sway: floating and sticky through its IPC, once the window is on screen.
void KeepOnTopSway(QWidget& window);
void HideFromTaskbarWindows(QWidget& window);

// KDE Plasma: keepAbove through a KWin script loaded over D-Bus, once the window is shown.
bool KWinAvailable();
void KeepOnTopKde(QWidget& window);

} // namespace quenlo::detail
