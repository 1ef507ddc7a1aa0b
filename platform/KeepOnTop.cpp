#include "platform/KeepOnTop.h"

#include <QWidget>

namespace quenlo {

void KeepOnTop(QWidget&) {}

} // namespace quenlo
