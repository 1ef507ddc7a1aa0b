#pragma once
// The control kinds of frmQuenlo that Qt does not offer as they are: self-sizing labels, drawn shapes,
// and a drop-down list and a list box whose Click fires on every pick the user makes (also of the item
// already selected) and once on every selection the program makes.

#include <QColor>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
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

// A single-selection list box for long lists (uniform item sizes).
class ListBox : public QListWidget {
    Q_OBJECT
public:
    explicit ListBox(QWidget* parent);
    // Selects row (or nothing for -1) and raises Click once when a row is selected.
    void SetListIndex(int row);
    // The selected row, -1 while none is selected.
    int ListIndex() const;
    // The selected entry's text; empty while none is selected.
    QString Text() const;

signals:
    void Click();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void SelectionChanged();

    bool settingIndex = false;
    bool pressing = false;
    bool pressedOnItem = false;
    int rowAtPress = -1;
};

} // namespace quenlo
