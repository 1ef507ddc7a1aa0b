#include "app/Controls.h"

#include <QMouseEvent>
#include <QPainter>

namespace quenlo {

AutoSizeLabel::AutoSizeLabel(QWidget* parent) : QLabel(parent) {}

void AutoSizeLabel::setText(const QString& text) {
    setWordWrap(false);
    QLabel::setText(text);
    QRect box = geometry();
    const int centre = box.center().x();
    box.setSize(sizeHint());
    if (alignment() & Qt::AlignHCenter) {
        box.moveLeft(centre - box.width() / 2);
    }
    // A text that would run out of the window wraps, keeping the margin it has on the left on both sides.
    const int room = parentWidget() ? parentWidget()->width() - 2 * box.left() : 0;
    if (room > 0 && box.right() >= parentWidget()->width()) {
        setWordWrap(true);
        box.setSize({room, heightForWidth(room)});
    }
    setGeometry(box);
}

FaceButton::FaceButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {}

namespace {

// The classic 3D edge: light above and left, shadow below and right, swapped when sunken.
void DrawEdge(QPainter& painter, const QRect& box, const QColor& face, bool sunken) {
    const QColor light(255, 255, 255);
    const QColor dark = face.darker(140);
    const QColor shadow = face.darker(220);
    const QColor topLeft = sunken ? shadow : light;
    const QColor bottomRight = sunken ? light : shadow;
    painter.setPen(topLeft);
    painter.drawLine(box.topLeft(), box.topRight());
    painter.drawLine(box.topLeft(), box.bottomLeft());
    painter.setPen(bottomRight);
    painter.drawLine(box.bottomLeft(), box.bottomRight());
    painter.drawLine(box.topRight(), box.bottomRight());
    painter.setPen(dark);
    const QRect inner = box.adjusted(1, 1, -1, -1);
    if (sunken) {
        painter.drawLine(inner.topLeft(), inner.topRight());
        painter.drawLine(inner.topLeft(), inner.bottomLeft());
    } else {
        painter.drawLine(inner.bottomLeft(), inner.bottomRight());
        painter.drawLine(inner.topRight(), inner.bottomRight());
    }
}

QColor Mix(const QColor& a, const QColor& b) {
    return QColor((a.red() + b.red()) / 2, (a.green() + b.green()) / 2, (a.blue() + b.blue()) / 2);
}

} // namespace

void FaceButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor face = palette().color(QPalette::Active, QPalette::Button);
    const QColor caption = palette().color(QPalette::Active, QPalette::ButtonText);
    const bool sunken = isDown() || isChecked();
    const QRect box = rect();
    painter.fillRect(box, face);
    DrawEdge(painter, box, face, sunken);

    QRect textBox = box.adjusted(3, 3, -3, -3);
    if (sunken) {
        textBox.translate(1, 1);
    }
    const int flags = Qt::AlignCenter | Qt::TextShowMnemonic;
    if (isEnabled()) {
        painter.setPen(caption);
    } else {
        // Engraved: a light copy beneath a caption halfway between the text colour and the face.
        painter.setPen(QColor(255, 255, 255));
        painter.drawText(textBox.translated(1, 1), flags, text());
        painter.setPen(Mix(caption, face));
    }
    painter.drawText(textBox, flags, text());

    if (hasFocus()) {
        QPen dots(caption, 1, Qt::CustomDashLine);
        dots.setDashPattern({1, 1});
        painter.setPen(dots);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(box.adjusted(3, 3, -4, -4));
    }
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

int EntryListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(entries.Count());
}

QVariant EntryListModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    return entries.At(static_cast<std::size_t>(index.row()));
}

void EntryListModel::Reset(EntryTexts texts) {
    beginResetModel();
    entries = std::move(texts);
    endResetModel();
}

void EntryListModel::Append(const QStringList& texts) {
    if (texts.isEmpty()) {
        return;
    }
    const int first = rowCount();
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(texts.size()) - 1);
    for (const QString& text : texts) {
        entries.Append(text);
    }
    endInsertRows();
}

ListBox::ListBox(QWidget* parent) : QListView(parent), entryModel(new EntryListModel(this)) {
    setModel(entryModel);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &ListBox::SelectionChanged);
}

void ListBox::SetListIndex(int row) {
    settingIndex = true;
    if (row >= 0 && row < count()) {
        const QModelIndex index = entryModel->index(row);
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        scrollTo(index);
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
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.front().row();
}

QString ListBox::Text() const {
    const int row = ListIndex();
    return row < 0 ? QString() : ItemText(row);
}

QString ListBox::ItemText(int row) const {
    return entryModel->Entries().At(static_cast<std::size_t>(row));
}

void ListBox::SetBusyText(const QString& text) {
    busyText = text;
    if (text.isEmpty()) {
        viewport()->unsetCursor();
    } else {
        viewport()->setCursor(Qt::BusyCursor);
    }
    viewport()->update();
}

void ListBox::paintEvent(QPaintEvent* event) {
    QListView::paintEvent(event);
    if (!busyText.isEmpty() && count() == 0) {
        QPainter painter(viewport());
        painter.setPen(palette().color(QPalette::PlaceholderText));
        painter.drawText(viewport()->rect().adjusted(4, 4, -4, -4), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                         busyText);
    }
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
    QListView::mousePressEvent(event);
}

void ListBox::mouseReleaseEvent(QMouseEvent* event) {
    QListView::mouseReleaseEvent(event);
    if (!pressing) {
        return;
    }
    pressing = false;
    if (ListIndex() >= 0 && (pressedOnItem || ListIndex() != rowAtPress)) {
        emit Click();
    }
}

} // namespace quenlo
