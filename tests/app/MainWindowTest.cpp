// frmQuenlo offscreen: its state right after start, the Click of its lists, and Delay.
#include "app/main_window.h"

#include <QComboBox>
#include <QFontInfo>
#include <QFrame>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <vector>

namespace quenlo {
namespace {

// Counts the workflow handlers as they run.
class ProbeWindow : public frmQuenlo {
public:
    // One entry per Click in the order they came, so comparing the whole vector shows missing,
    // repeated and misplaced calls alike.
    std::vector<QString> calls;
    std::function<void()> onNext;

protected:
    // None of these overrides calls the base handler, so a test can press any button or pick any
    // entry without starting the real work behind it.
    void cmdBrowseExcel_Click() override { calls.push_back("cmdBrowseExcel"); }
    // The text is taken while the handler runs, which shows that the new selection is already in
    // place when Click is raised.
    void cmbFields_Click() override { calls.push_back("cmbFields:" + cmbFields->Text()); }
    void lstEntryNo_Click() override { calls.push_back("lstEntryNo:" + lstEntryNo->Text()); }
    void cmdNext_Click() override {
        calls.push_back("cmdNext");
        if (onNext) {
            onNext();
        }
    }
    void cmdUpload_Click() override { calls.push_back("cmdUpload"); }
};

// The window has to be an ancestor of the widget, as mapTo requires. Going through mapTo also
// gives the right place for nested widgets such as Picture1, whose own position is relative to
// Shape2.
QRect InWindow(const QWidget* widget, const QWidget* window) {
    return {widget->mapTo(window, QPoint(0, 0)), widget->size()};
}

// Fixed controls must match the whole designed rectangle. The other two take their size from
// sizeHint, which varies with the font found, so only the anchor is compared: the top left corner
// for SelfLeft, the top edge and horizontal centre for SelfCentred.
enum class Sizing { Fixed, SelfLeft, SelfCentred };

struct ControlCase {
    // The object name that findChild looks up. Members of a control array carry their index in it,
    // as in "Label1(0)".
    const char* name;
    QRect designed; // logical pixels
    // nullptr skips the text comparison: the entry list has no text that TextOf could return, and
    // Label2(2) is compared with DelayLabel after the loop.
    const char* text;
    const char* face;
    qreal points;
    bool bold;
    bool visible;
    bool enabled;
    Sizing sizing = Sizing::Fixed;
};

// The run of 19 blanks keeps the two words apart where cmbDelay lies over the label: the label
// starts at x 35 and the list covers x 88 to 153.
const QString DelayLabel = QStringLiteral("DELAY") + QString(19, u' ') + QStringLiteral("Units");

// Twips / 15 of the design.
const ControlCase Controls[] = {
    {"Label1(1)", {30, 10, 174, 18}, "BRISVANE QUENLO", "Arial", 12, false, true, true, Sizing::SelfCentred},
    {"Label1(0)", {61, 29, 110, 17}, "(FORM FILLING)", "Arial", 11.25, false, true, true, Sizing::SelfCentred},
    {"cmdBrowseExcel", {29, 105, 177, 28}, "Browse File", "Arial", 9, true, true, true},
    {"Label2(1)", {64, 135, 102, 16}, "UNIQUE FIELD", "Verdana", 9.75, true, true, true, Sizing::SelfLeft},
    {"cmbFields", {29, 156, 177, 24}, "", "Verdana", 9.75, true, true, true},
    {"Label2(0)", {33, 189, 167, 16}, "", "Verdana", 9.75, true, true, true},
    {"lstEntryNo", {29, 209, 175, 223}, nullptr, "Verdana", 8.25, true, true, true},
    {"Label2(2)", {35, 440, 160, 16}, nullptr, "Verdana", 9.75, true, true, true, Sizing::SelfLeft},
    {"cmbDelay", {88, 437, 66, 24}, "30", "Verdana", 9.75, true, true, true},
    {"cmdNext", {29, 474, 36, 33}, ">>", "Verdana", 9, true, true, true},
    {"cmdUpload", {83, 474, 120, 33}, "Start Auto Typing", "Arial", 8.25, true, true, false},
    {"lblStatus", {34, 527, 156, 16}, "Transferring in 3 Secs", "Verdana", 9.75, true, false, true, Sizing::SelfLeft},
};

// Tries each widget type that has a text of its own. Anything else, such as the entry list, gives
// a null string.
QString TextOf(const QWidget* widget) {
    if (auto* label = qobject_cast<const QLabel*>(widget)) {
        return label->text();
    }
    if (auto* button = qobject_cast<const QPushButton*>(widget)) {
        return button->text();
    }
    if (auto* combo = qobject_cast<const QComboBox*>(widget)) {
        return combo->currentText();
    }
    return {};
}

// GoogleTest builds a new fixture for every test, so each one starts with a fresh window and an
// empty call list.
class MainWindow : public ::testing::Test {
protected:
    void SetUp() override {
        window.show();
        // Visibility, focus and painting can only be judged once the window is really on the
        // screen. If this fails, the test body isn't run.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    template <typename T = QWidget> T* Control(const char* name) {
        auto* widget = window.findChild<T*>(QLatin1String(name));
        // ASSERT_NE can't be used in a function that returns a value, so this only records the
        // failure and callers check for null themselves.
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    ProbeWindow window;
};

TEST_F(MainWindow, EveryControlStartsAsDesigned) {
    for (const ControlCase& c : Controls) {
        SCOPED_TRACE(c.name);
        QWidget* widget = Control(c.name);
        ASSERT_NE(widget, nullptr);
        const QRect actual = InWindow(widget, &window);
        switch (c.sizing) {
        case Sizing::Fixed:
            EXPECT_EQ(actual, c.designed);
            break;
        case Sizing::SelfLeft:
            EXPECT_EQ(actual.topLeft(), c.designed.topLeft());
            EXPECT_EQ(actual.size(), widget->sizeHint());
            break;
        case Sizing::SelfCentred:
            EXPECT_EQ(actual.top(), c.designed.top());
            // QRect::center rounds to whole pixels, so a width of other parity than the designed
            // one may move it by one. Label1(1) runs from x 30 to 203, which puts its designed
            // centre at 116.
            EXPECT_NEAR(actual.center().x(), c.designed.center().x(), 1);
            EXPECT_EQ(actual.size(), widget->sizeHint());
            break;
        }
        if (c.text) {
            EXPECT_EQ(TextOf(widget), QString::fromUtf8(c.text));
        }
        const QFont font = widget->font();
        // This is the family asked for, whether or not it is installed. What it resolves to is
        // checked in FontsResolveToTheDesignFaceOrItsLookAlike.
        EXPECT_EQ(font.families().value(0), QLatin1String(c.face));
        EXPECT_DOUBLE_EQ(font.pointSizeF(), c.points);
        EXPECT_EQ(font.weight(), c.bold ? QFont::Bold : QFont::Normal);
        EXPECT_FALSE(font.italic() || font.underline() || font.strikeOut());
        EXPECT_EQ(widget->isVisible(), c.visible);
        EXPECT_EQ(widget->isEnabled(), c.enabled);
    }
    EXPECT_EQ(window.Label2[2]->text(), DelayLabel);
}

TEST_F(MainWindow, FontsResolveToTheDesignFaceOrItsLookAlike) {
    const QStringList arial = {"Arial", "Liberation Sans"};
    const QStringList verdana = {"Verdana", "DejaVu Sans"};
    // QFontInfo reports the font actually matched on this machine, while QFont would only repeat
    // the request.
    EXPECT_TRUE(arial.contains(QFontInfo(window.cmdBrowseExcel->font()).family()));
    EXPECT_TRUE(verdana.contains(QFontInfo(window.cmbDelay->font()).family()));
}

TEST_F(MainWindow, ColoursFollowTheDesign) {
    const QColor buttonFace(224, 224, 224);
    EXPECT_EQ(window.palette().color(QPalette::Window), QColor(240, 240, 240));
    EXPECT_TRUE(window.autoFillBackground());
    for (const QPushButton* button : {window.cmdBrowseExcel, window.cmdNext, window.cmdUpload}) {
        EXPECT_EQ(button->palette().color(QPalette::Button), buttonFace) << button->objectName().toStdString();
    }
    EXPECT_EQ(window.lblStatus->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    // Read from the application's palette rather than written as a number, because this colour
    // depends on the platform theme.
    const QColor buttonText = QApplication::palette().color(QPalette::ButtonText);
    for (const QLabel* label : std::initializer_list<const QLabel*>{
             window.Label1[0], window.Label1[1], window.Label2[0], window.Label2[1], window.Label2[2]}) {
        EXPECT_EQ(label->palette().color(QPalette::WindowText), buttonText) << label->objectName().toStdString();
        EXPECT_FALSE(label->autoFillBackground()) << "labels are transparent";
    }
    // Uses the Base role, the background of entry fields, and not the Window role checked for the
    // form above.
    const QColor windowColour = QApplication::palette().color(QPalette::Base);
    EXPECT_EQ(window.Shape1[0]->FillColor(), windowColour);
    EXPECT_EQ(window.Shape1[1]->FillColor(), windowColour);
    EXPECT_EQ(window.Shape1[2]->FillColor(), buttonFace);
    EXPECT_EQ(window.Shape2->FillColor(), QColor(255, 255, 255));
    EXPECT_TRUE(window.Shape2->Rounded());
}

TEST_F(MainWindow, ShapesLineAndHiddenPicture) {
    const std::pair<const char*, QRect> shapes[] = {{"Shape1(1)", {29, 131, 176, 26}},
                                                    {"Shape1(0)", {29, 184, 175, 26}},
                                                    {"Shape1(2)", {29, 437, 174, 24}},
                                                    {"Shape2", {28, 53, 179, 48}},
                                                    {"Picture1", {33, 55, 170, 44}}};
    for (const auto& [name, designed] : shapes) {
        QWidget* widget = Control(name);
        ASSERT_NE(widget, nullptr);
        // Picture1 sits at (5, 2) inside Shape2, which is at (28, 53), and so comes out at (33,
        // 55). Hidden widgets can be measured too, since mapTo works on positions and not on what
        // is painted.
        EXPECT_EQ(InWindow(widget, &window), designed) << name;
    }
    EXPECT_EQ(window.Picture1->parentWidget(), window.Shape2);
    EXPECT_TRUE(window.Shape2->isHidden());
    EXPECT_TRUE(window.Picture1->isHidden());
    EXPECT_EQ(window.Picture1->pixmap().size(), QSize(179, 44));
    // Ties the array index to the number in the object name. The geometry above is looked up by
    // name while other tests go by index, so a swap would make them speak of different shapes.
    EXPECT_EQ(window.Shape1[0]->objectName(), "Shape1(0)");
    EXPECT_TRUE(window.Shape1[0]->isVisible() && window.Shape1[1]->isVisible() && window.Shape1[2]->isVisible());

    EXPECT_EQ(InWindow(window.Line1, &window), QRect(23, 48, 187, 1));
    EXPECT_EQ(window.Line1->frameShape(), QFrame::HLine);
    EXPECT_EQ(window.Line1->frameShadow(), QFrame::Plain);
    EXPECT_TRUE(window.Line1->isVisible());
}

TEST_F(MainWindow, ControlsStackAboveTheirPanels) {
    // Qt paints the children of a widget in list order, later ones on top. Both widgets must be
    // direct children of the window, because indexOf gives -1 for any other.
    const auto above = [this](QWidget* top, QWidget* bottom) {
        const QObjectList& order = window.children();
        return order.indexOf(top) > order.indexOf(bottom);
    };
    EXPECT_TRUE(above(window.Label2[1], window.Shape1[1]));
    EXPECT_TRUE(above(window.Label2[0], window.Shape1[0]));
    EXPECT_TRUE(above(window.Label2[2], window.Shape1[2]));
    // The list lies wholly within the label's span, so with the order reversed the label would be
    // painted over it and get its mouse events first.
    EXPECT_TRUE(above(window.cmbDelay, window.Label2[2]));
    // Panel and list share one pixel row: Shape1(1) covers y 131 to 156 and cmbFields starts at
    // 156. The browse button reaches down to 132 and overlaps the panel by two rows.
    EXPECT_TRUE(above(window.cmbFields, window.Shape1[1]));
    EXPECT_TRUE(above(window.cmdBrowseExcel, window.Shape1[1]));
}

TEST_F(MainWindow, WindowIsFixedMinimizableAndOnTop) {
    EXPECT_EQ(window.windowTitle(), "Brisvane Quenlo (Form Filling)");
    EXPECT_EQ(window.objectName(), "frmQuenlo");
    EXPECT_EQ(window.size(), QSize(233, 560));
    // Equal minimum and maximum sizes are what stop the user from resizing the window.
    EXPECT_EQ(window.minimumSize(), QSize(233, 560));
    EXPECT_EQ(window.maximumSize(), QSize(233, 560));
    const Qt::WindowFlags flags = window.windowFlags();
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(window.windowIcon().pixmap(50, 50).size(), QSize(50, 50));
    // Loads the picture straight from the compiled-in resources. If it weren't there, the image
    // would be null and its size 0 by 0.
    EXPECT_EQ(QImage(":/quenlo/quenlo.png").size(), QSize(50, 50));
}

TEST_F(MainWindow, TimersAndWaitStateAtStart) {
    EXPECT_TRUE(window.Timer1->isActive());
    EXPECT_EQ(window.Timer1->interval(), 1000);
    EXPECT_FALSE(window.Timer2->isActive());
    EXPECT_EQ(window.Timer2->interval(), 10);
    // Qt's default timer type is coarse and only keeps roughly to its interval, so the precise
    // type has to be set explicitly.
    EXPECT_EQ(window.Timer2->timerType(), Qt::PreciseTimer);
    EXPECT_FALSE(window.DelayDone());
    EXPECT_EQ(window.TicksLeft(), 0);
    EXPECT_FALSE(window.CountdownActive());
}

TEST_F(MainWindow, DelayChoicesInTheirOrderWithThirtySelected) {
    QStringList items;
    for (int i = 0; i < window.cmbDelay->count(); ++i) {
        items << window.cmbDelay->itemText(i);
    }
    EXPECT_EQ(items, QStringList({"1", "5", "10", "20", "30", "40", "50", "100", "200", "300", "400", "500", "1000"}));
    // Indexes count from 0, so 4 is the fifth choice, "30".
    EXPECT_EQ(window.cmbDelay->currentIndex(), 4);
    EXPECT_EQ(window.cmbDelay->Text(), "30");
    EXPECT_FALSE(window.cmbDelay->isEditable());
    EXPECT_FALSE(window.cmbFields->isEditable());
    EXPECT_EQ(window.cmbFields->count(), 0);
    EXPECT_EQ(window.cmbFields->currentIndex(), -1);
    EXPECT_EQ(window.lstEntryNo->count(), 0);
    EXPECT_EQ(window.lstEntryNo->ListIndex(), -1);
    EXPECT_EQ(window.lstEntryNo->selectionMode(), QAbstractItemView::SingleSelection);
    // Lets the view measure one row and use that height for all, which keeps long entry lists
    // quick to lay out.
    EXPECT_TRUE(window.lstEntryNo->uniformItemSizes());
    // Filling the delay list and preselecting "30" must not reach any of the recorded handlers, or
    // the workflow would start before the user did anything.
    EXPECT_TRUE(window.calls.empty()) << "start-up raises no Click";
}

TEST_F(MainWindow, TypingIntoTheDelayListOnlyPicksAChoice) {
    window.cmbDelay->setFocus();
    // A list that can't be edited takes a key as a search for an item beginning with it. No choice
    // begins with 7, so the selection stays.
    QTest::keyClicks(window.cmbDelay, "7");
    EXPECT_EQ(window.cmbDelay->Text(), "30");
    EXPECT_EQ(window.cmbDelay->lineEdit(), nullptr);
    EXPECT_EQ(window.cmbFields->lineEdit(), nullptr);
    EXPECT_EQ(window.cmbDelay->count(), 13);
}

// Notes the focused widget before each Tab, so the first name is the start itself and the effect
// of the last Tab isn't recorded. The window must be active and the start enabled, otherwise
// setFocus doesn't give it the focus.
std::vector<QString> TabWalk(QWidget* start, int steps) {
    std::vector<QString> visited;
    start->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < steps; ++i) {
        QWidget* focused = QApplication::focusWidget();
        visited.push_back(focused ? focused->objectName() : QString("none"));
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    return visited;
}

// Pixels of an image that are exactly colour, as a share of all of them.
double ShareOf(const QImage& image, QColor colour) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Only an exact match counts, so the blended shades of a gradient or of smoothed text
            // lower the share.
            count += image.pixelColor(x, y) == colour ? 1 : 0;
        }
    }
    // The conversion comes before the division, which as a whole-number division would give 0 for
    // any share below 1.
    return double(count) / (image.width() * image.height());
}

int DarkestGrey(const QImage& image) {
    // Starts from white, so the first darker pixel replaces it. An image without pixels would give
    // 255.
    int darkest = 255;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            darkest = std::min(darkest, qGray(image.pixel(x, y)));
        }
    }
    return darkest;
}

// Pixels darker than the face in the band 2 to 5 pixels inside the edge, where a focus frame lies.
int DarkInFocusBand(const QImage& image) {
    int count = 0;
    // Starting at 2 leaves out the button's own border, which would otherwise count as dark.
    for (int y = 2; y < image.height() - 2; ++y) {
        for (int x = 2; x < image.width() - 2; ++x) {
            // On the browse button, 177 pixels wide, this picks columns 2 to 5 and 171 to 174, and
            // the rows near the top and bottom likewise.
            const bool band = x < 6 || y < 6 || x >= image.width() - 6 || y >= image.height() - 6;
            // The limit of 200 lies below the face's 224, so the flat face itself isn't counted.
            count += band && qGray(image.pixel(x, y)) < 200 ? 1 : 0;
        }
    }
    return count;
}

TEST_F(MainWindow, ButtonFacesArePaintedFlatWithAVisibleDisabledStateAndFocusFrame) {
    const QColor face(224, 224, 224);
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_TRUE(window.cmdBrowseExcel->hasFocus());
    // These two pictures must be taken before the next lines enable cmdUpload and move the focus,
    // as they hold the focused and the disabled look. The later ones show the same buttons in the
    // opposite state.
    const QImage browseFocused = window.cmdBrowseExcel->grab().toImage();
    const QImage uploadDisabled = window.cmdUpload->grab().toImage();
    window.cmdUpload->setEnabled(true);
    window.cmdNext->setFocus();
    const QImage browse = window.cmdBrowseExcel->grab().toImage();
    const QImage upload = window.cmdUpload->grab().toImage();
    const QImage nextFocused = window.cmdNext->grab().toImage();

    const std::pair<const char*, const QImage*> faces[] = {{"browse focused", &browseFocused},
                                                           {"upload disabled", &uploadDisabled},
                                                           {"browse", &browse},
                                                           {"upload", &upload},
                                                           {"next focused", &nextFocused}};
    for (const auto& [name, image] : faces) {
        // The remaining 40 percent leaves room for border, caption and focus frame.
        EXPECT_GT(ShareOf(*image, face), 0.6) << name << ": a flat face, not a gradient";
    }
    EXPECT_LT(DarkestGrey(upload), 80) << "the caption in the button-text colour";
    // Compared with the same button when enabled, so the check doesn't depend on how dark the font
    // at hand comes out.
    EXPECT_GT(DarkestGrey(uploadDisabled), DarkestGrey(upload) + 60) << "a greyed caption when disabled";
    EXPECT_GT(DarkInFocusBand(browseFocused), 40);
    // With no dark pixel in the band when unfocused, all those counted in the focused picture
    // belong to the frame and none to the caption.
    EXPECT_EQ(DarkInFocusBand(browse), 0);
    // The limit is lower than for the browse button because this one is only 36 by 33 pixels and
    // its frame is shorter.
    EXPECT_GT(DarkInFocusBand(nextFocused), 20);
}

TEST_F(MainWindow, FocusStartsOnBrowseAndTabFollowsTheTabIndexes) {
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_EQ(QApplication::focusWidget(), window.cmdBrowseExcel);
    using V = std::vector<QString>;
    // Six steps go once round the five enabled controls and back to the start. cmdUpload is
    // disabled and therefore skipped.
    EXPECT_EQ(TabWalk(window.cmdBrowseExcel, 6),
              (V{"cmdBrowseExcel", "lstEntryNo", "cmdNext", "cmbFields", "cmbDelay", "cmdBrowseExcel"}));
    // Once enabled it takes its place between cmbDelay and cmdBrowseExcel, and the round grows to
    // six controls.
    window.cmdUpload->setEnabled(true);
    EXPECT_EQ(TabWalk(window.cmdUpload, 7),
              (V{"cmdUpload", "cmdBrowseExcel", "lstEntryNo", "cmdNext", "cmbFields", "cmbDelay", "cmdUpload"}));
}

TEST_F(MainWindow, ButtonsRaiseTheirClickHandlers) {
    QTest::mouseClick(window.cmdBrowseExcel, Qt::LeftButton);
    QTest::mouseClick(window.cmdNext, Qt::LeftButton);
    QTest::mouseClick(window.cmdUpload, Qt::LeftButton); // disabled: nothing
    window.cmdUpload->setEnabled(true);
    QTest::mouseClick(window.cmdUpload, Qt::LeftButton);
    // A single cmdUpload entry stands for two clicks on that button, as the first one met it
    // disabled.
    EXPECT_EQ(window.calls, (std::vector<QString>{"cmdBrowseExcel", "cmdNext", "cmdUpload"}));
}

TEST_F(MainWindow, ProgramSelectionRaisesClickExactlyOnce) {
    window.cmbFields->addItems({"ID", "Name", "Town"});
    EXPECT_TRUE(window.cmbFields->SetText("Name"));
    // Setting the text that is already selected counts as a new Click, hence "Name" twice in the
    // result. The failed "name" below leaves both the selection and the call list alone.
    EXPECT_TRUE(window.cmbFields->SetText("Name"));
    EXPECT_FALSE(window.cmbFields->SetText("name")) << "letter case counts";
    EXPECT_EQ(window.cmbFields->Text(), "Name");

    window.lstEntryNo->addItems({"7", "8", "9"});
    window.lstEntryNo->SetListIndex(1);
    window.lstEntryNo->SetListIndex(2);
    window.lstEntryNo->SetListIndex(-1);
    EXPECT_EQ(window.lstEntryNo->ListIndex(), -1);
    // Beyond the three entries, so it selects nothing. Neither this nor the -1 above nor clearing
    // the list may raise a Click.
    window.lstEntryNo->SetListIndex(5);
    window.lstEntryNo->clear();
    EXPECT_EQ(window.calls, (std::vector<QString>{"cmbFields:Name", "cmbFields:Name", "lstEntryNo:8", "lstEntryNo:9"}));
}

TEST_F(MainWindow, EveryUserPickOfTheKeyColumnRaisesClick) {
    window.cmbFields->addItems({"ID", "Name", "Town"});
    window.cmbFields->setFocus();
    // Adding items to an empty combo box makes the first one current, so the first Down goes from
    // "ID" to "Name" and the second to "Town".
    QTest::keyClick(window.cmbFields, Qt::Key_Down);
    QTest::keyClick(window.cmbFields, Qt::Key_Down);
    // Re-picking the selected item from the open list.
    window.cmbFields->showPopup();
    QAbstractItemView* popupList = window.cmbFields->view();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popupList->window()));
    // Picks "Town" although it is already selected. The index doesn't change, so a Click tied to
    // index changes alone would miss this pick; the second "Town" in the result shows it was
    // raised.
    QTest::keyClick(popupList, Qt::Key_Return);
    EXPECT_EQ(window.calls, (std::vector<QString>{"cmbFields:Name", "cmbFields:Town", "cmbFields:Town"}));
}

TEST_F(MainWindow, EveryUserPickOfAnEntryRaisesClickOnce) {
    ListBox* list = window.lstEntryNo;
    list->addItems({"7", "8", "9"});
    // Gives the middle of a row in viewport coordinates, which fits because item views receive
    // their mouse events on the viewport.
    const auto centreOf = [list](int row) { return list->visualRect(list->model()->index(row, 0)).center(); };
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centreOf(1));
    // A second click on the selected row raises Click again, whereas Down on the last entry
    // changes nothing and raises none.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centreOf(1));
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down); // already on the last entry
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(5, list->viewport()->height() - 3)); // no item
    EXPECT_EQ(window.calls, (std::vector<QString>{"lstEntryNo:8", "lstEntryNo:8", "lstEntryNo:9"}));
}

TEST_F(MainWindow, TabbingIntoTheEntryListSelectsNothing) {
    window.lstEntryNo->addItems({"7", "8"});
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    window.cmdBrowseExcel->setFocus();
    QTest::keyClick(window.cmdBrowseExcel, Qt::Key_Tab);
    // Makes sure the Tab really arrived in the list, since without that the two checks below would
    // hold for no reason.
    ASSERT_EQ(QApplication::focusWidget(), window.lstEntryNo);
    // A Qt item view may make its first row current when it gets the focus with none current. That
    // must not show as a selection here, or merely tabbing through would pick an entry.
    EXPECT_EQ(window.lstEntryNo->ListIndex(), -1);
    EXPECT_TRUE(window.calls.empty());
}

} // namespace
} // namespace quenlo
