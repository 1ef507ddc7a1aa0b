#pragma once
// Keeps a top-level window above all other windows without taking the keyboard focus.

class QWidget;

namespace quenlo {

// Puts window above all normal windows and at the front of the stays-on-top ones; never activates it.
void KeepOnTop(QWidget& window);

} // namespace quenlo
