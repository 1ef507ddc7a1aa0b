#pragma once
// The control kinds of frmQuenlo that Qt does not offer as they are: self-sizing labels, buttons with a
// painted face, drawn shapes, and a drop-down list and a list box whose Click fires on every pick the
// user makes (also of the item already selected) and once on every selection the program makes.

#include "app/EntryTexts.h"

#include <QAbstractListModel>
#include <QColor>
#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <optional>

namespace quenlo {

// A transparent label that sizes itself to its text. It keeps its top edge, and its left edge or, for
// centred text, its horizontal centre.
class AutoSizeLabel : public QLabel {
    Q_OBJECT
public:
    explicit AutoSizeLabel(QWidget* parent);
    // Hides QLabel::setText so that the label fits each new text.
    void setText(const QString& text);
};

// A push button whose face is painted flat in its palette's Button colour inside a thin raised edge
// (sunken while pressed), the caption in the ButtonText colour, greyed when disabled, and a dotted focus
// frame while it has the keyboard focus. Styles paint faces of their own (gradients, themes) that ignore
// the colour the window gives its buttons.
class FaceButton : public QPushButton {
    Q_OBJECT
public:
    FaceButton(const QString& text, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A filled rectangle (optionally with rounded corners) with a one-pixel outline in the text colour.
class Shape : public QWidget {
    Q_OBJECT
public:
    Shape(QWidget* parent, std::optional<QColor> fill, bool rounded = false);
    std::optional<QColor> FillColor() const { return fill; }
    bool Rounded() const { return rounded; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QColor> fill;
    bool rounded;
};

// A non-editable drop-down list.
class DropDownList : public QComboBox {
    Q_OBJECT
public:
    explicit DropDownList(QWidget* parent);
    // Selects the item whose text is exactly text and raises Click; returns false (no Click) if none is.
    bool SetText(const QString& text);
    // The selected item's text; empty while nothing is selected.
    QString Text() const { return currentText(); }

signals:
    void Click();
};

// The entries behind the list box: one row per text, nothing stored per row but the text itself.
class EntryListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit EntryListModel(QObject* parent) : QAbstractListModel(parent) {}
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    const EntryTexts& Entries() const { return entries; }
    void Reset(EntryTexts texts);
    void Append(const QStringList& texts);

private:
    EntryTexts entries;
};

// A single-selection list box for long lists: a list view over EntryListModel with uniform item sizes,
// so a million entries fill and scroll at once.
class ListBox : public QListView {
    Q_OBJECT
public:
    explicit ListBox(QWidget* parent);
    // Selects row (or nothing for -1) and raises Click once when a row is selected.
    void SetListIndex(int row);
    // The selected row, -1 while none is selected.
    int ListIndex() const;
    // The selected entry's text; empty while none is selected.
    QString Text() const;

    int count() const { return entryModel->rowCount(); }
    void clear() { entryModel->Reset({}); }
    void addItems(const QStringList& texts) { entryModel->Append(texts); }
    // Replaces every entry in one step, with nothing selected.
    void SetEntries(EntryTexts texts) { entryModel->Reset(std::move(texts)); }
    const EntryTexts& Entries() const { return entryModel->Entries(); }
    QString ItemText(int row) const;

    // While set, the empty list says that it is being filled, and the pointer shows that work goes on.
    void SetBusyText(const QString& text);

signals:
    void Click();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void SelectionChanged();

    EntryListModel* entryModel;
    QString busyText;
    bool settingIndex = false;
    bool pressing = false;
    bool pressedOnItem = false;
    int rowAtPress = -1;
};

} // namespace quenlo
