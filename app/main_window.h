#pragma once
// The tool's one window, frmQuenlo: its controls and the workflow behind them.

#include <QWidget>

namespace quenlo {

class frmQuenlo : public QWidget {
    Q_OBJECT
public:
    explicit frmQuenlo(QWidget* parent = nullptr);
};

} // namespace quenlo
