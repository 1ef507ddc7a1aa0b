#include "app/Controls.h"

#include <QMouseEvent>
#include <QPainter>

namespace quenlo {

AutoSizeLabel::AutoSizeLabel(QWidget* parent) : QLabel(parent) {}

void AutoSizeLabel::setText(const QString& text) {
    QLabel::setText(text);
    QRect box = geometry();
    const int centre = box.center().x();
    box.setSize(sizeHint());
    if (alignment() & Qt::AlignHCenter) {
        box.moveLeft(centre - box.width() / 2);
    }
    setGeometry(box);
}

Shape::Shape(QWidget* parent, std::optional<QColor> fill, bool rounded)
    : QWidget(parent), fill(fill), rounded(rounded) {}

void Shape::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, rounded);
    painter.setPen(QPen(palette().color(QPalette::Text), 1));
    painter.setBrush(fill ? QBrush(*fill) : QBrush(Qt::NoBrush));
    // The pen is centred on the path: half a pixel in keeps the whole outline inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (rounded) {
        const qreal radius = std::min(box.width(), box.height()) / 6.0;
        painter.drawRoundedRect(box, radius, radius);
    } else {
        painter.drawRect(box);
    }
}

DropDownList::DropDownList(QWidget* parent) : QComboBox(parent) {
    setEditable(false);
    // activated fires for every pick by mouse, keyboard or wheel, also of the current item.
    connect(this, &QComboBox::activated, this, &DropDownList::Click);
}

bool DropDownList::SetText(const QString& text) {
    const int index = findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0) {
        return false;
    }
    setCurrentIndex(index);
    emit Click();
    return true;
}

ListBox::ListBox(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    connect(this, &QListWidget::itemSelectionChanged, this, &ListBox::SelectionChanged);
}

void ListBox::SetListIndex(int row) {
    settingIndex = true;
    if (row >= 0 && row < count()) {
        setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
    } else {
        clearSelection();
        row = -1;
    }
    settingIndex = false;
    if (row >= 0) {
        emit Click();
    }
}

int ListBox::ListIndex() const {
    const QList<QListWidgetItem*> selected = selectedItems();
    return selected.isEmpty() ? -1 : row(selected.front());
}

QString ListBox::Text() const {
    const QList<QListWidgetItem*> selected = selectedItems();
    return selected.isEmpty() ? QString() : selected.front()->text();
}

// Keyboard moves select as they go and raise Click here; a mouse press raises it once on release,
// so a press that changes the row and a click on the selected row both count exactly once.
void ListBox::SelectionChanged() {
    if (!settingIndex && !pressing && ListIndex() >= 0) {
        emit Click();
    }
}

void ListBox::mousePressEvent(QMouseEvent* event) {
    pressing = true;
    rowAtPress = ListIndex();
    pressedOnItem = indexAt(event->position().toPoint()).isValid();
    QListWidget::mousePressEvent(event);
}

void ListBox::mouseReleaseEvent(QMouseEvent* event) {
    QListWidget::mouseReleaseEvent(event);
    if (!pressing) {
        return;
    }
    pressing = false;
    if (ListIndex() >= 0 && (pressedOnItem || ListIndex() != rowAtPress)) {
        emit Click();
    }
}

} // namespace quenlo
