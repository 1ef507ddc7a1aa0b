#include "app/main_window.h"

namespace quenlo {

frmQuenlo::frmQuenlo(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral("Brisvane Quenlo (Form Filling)"));
}

} // namespace quenlo
