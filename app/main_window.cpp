/*
 * Builds the fixed-size window in code, wires its controls to their handlers, and runs the
 * tick-counted wait that a typing run blocks on. The constructor creates the controls, then the
 * timers, then the connections, and fills the delay list last. Delay starts the countdown and
 * sleeps in a nested event loop, while Timer2_Timer counts the ticks and wakes the sleeper through
 * EndWaits. The flag closingNow ties it together: once closeEvent sets it, wired handlers are
 * skipped, waits return false and messages stay unshown.
 */
#include "app/main_window.h"

#include "app/WorkbookReads.h"
#include "platform/KeepOnTop.h"
#include "typing/KeySenderFactory.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QFrame>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

// Resources of a static library are registered by hand; this must happen outside any namespace.
static void InitResources() {
    Q_INIT_RESOURCE(quenlo);
}

namespace quenlo {

namespace {

// The design is laid out in twips; 15 twips make one logical pixel.
int Px(int twips) {
    // Adding 7 first rounds to the nearest pixel for values from 0 up: 8 twips give 15 / 15 = 1, 7
    // twips give 14 / 15 = 0.
    return (twips + 7) / 15;
}

// Position and size are rounded separately, so a right edge may differ by a pixel from rounding
// left + width: 8 and 8 give 1 + 1 = 2, while Px(16) is 1.
QRect Twips(int left, int top, int width, int height) {
    return {Px(left), Px(top), Px(width), Px(height)};
}

// Arial and Verdana where installed, else their metric look-alikes.
QFont DesignFont(const QString& face, qreal points, bool bold) {
    QFont font;
    // A face other than Arial falls back to DejaVu Sans, so a third face would need its own case
    // here.
    const QString fallback =
        face == QLatin1String("Arial") ? QStringLiteral("Liberation Sans") : QStringLiteral("DejaVu Sans");
    font.setFamilies({face, fallback});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(points);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    return font;
}

QFont Arial(qreal points, bool bold) {
    return DesignFont(QStringLiteral("Arial"), points, bold);
}

QFont Verdana(qreal points, bool bold) {
    return DesignFont(QStringLiteral("Verdana"), points, bold);
}

// Works on a copy of the palette, so the widget's other roles keep their colours; the new colour
// applies to the active, inactive and disabled states alike.
void SetColour(QWidget* widget, QPalette::ColorRole role, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(role, colour);
    widget->setPalette(palette);
}

template <typename Label>
Label* MakeLabel(QWidget* parent, const char* name, QRect geometry, const QString& text, const QFont& font,
                 Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter) {
    auto* label = new Label(parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(geometry);
    label->setFont(font);
    label->setAlignment(alignment);
    // The text colour comes from the parent's ButtonText; a label that needs another colour must
    // be recoloured after this call, as lblStatus is.
    SetColour(label, QPalette::WindowText, parent->palette().color(QPalette::ButtonText));
    label->setText(text);
    return label;
}

QPushButton* MakeButton(QWidget* parent, const char* name, QRect geometry, const QString& text, const QFont& font) {
    auto* button = new FaceButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(geometry);
    button->setFont(font);
    SetColour(button, QPalette::Button, QColor(224, 224, 224));
    button->setAutoDefault(false);
    return button;
}

Shape* MakeShape(QWidget* parent, const char* name, QRect geometry, std::optional<QColor> fill, bool rounded = false) {
    auto* shape = new Shape(parent, fill, rounded);
    shape->setObjectName(QLatin1String(name));
    shape->setGeometry(geometry);
    return shape;
}

const QStringList DelayChoices = {"1", "5", "10", "20", "30", "40", "50", "100", "200", "300", "400", "500", "1000"};

} // namespace

// Blocks in a nested event loop until the box is closed, so timers and worker results are still
// handled meanwhile. The modality is set before exec() so that only the owner's window is blocked.
void RunQtMessageBox(QWidget* owner, const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, owner);
    box.setWindowModality(Qt::WindowModal);
    box.exec();
}

frmQuenlo::frmQuenlo(QWidget* parent) : QWidget(parent), reads(std::make_unique<BackgroundReads>()) {
    // Must come before the icon and Picture1 are loaded, since both are read from the ":/quenlo/"
    // resources registered here.
    InitResources();
    setObjectName(QStringLiteral("frmQuenlo"));
    setWindowTitle(QStringLiteral("Brisvane Quenlo (Form Filling)"));
    setWindowIcon(QIcon(QStringLiteral(":/quenlo/quenlo.png")));
    // CustomizeWindowHint drops the default decorations, leaving just those listed: there is no
    // maximise button, which suits the fixed size.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(233, 560);
    SetColour(this, QPalette::Window, QColor(240, 240, 240));
    setAutoFillBackground(true);

    // Creation order is stacking order: shapes and the line first, their labels above them, then the
    // controls that take input.
    BuildTitle();
    BuildSelection();
    BuildDelayAndButtons();
    SetTabOrder();

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(10);
    // Delay measures time by counting ticks, so a tick's error adds up over the wait: 300 ticks
    // have to come to 3 s. Qt's default coarse timers may be off by 5 %.
    Timer2->setTimerType(Qt::PreciseTimer);
    busyTimer = new QTimer(this);
    busyTimer->setSingleShot(true);
    busyTimer->setInterval(500);
    connect(busyTimer, &QTimer::timeout, this, [this] { setCursor(Qt::BusyCursor); });
    // Needs the controls and timers to exist already, because the connections are made on the
    // pointers set above.
    WireEvents();
    Timer1->start();

    Load();
}

void frmQuenlo::BuildTitle() {
    Line1 = new QFrame(this);
    Line1->setObjectName(QStringLiteral("Line1"));
    Line1->setFrameShape(QFrame::HLine);
    Line1->setFrameShadow(QFrame::Plain);
    Line1->setLineWidth(1);
    // The width is the distance between the two rounded ends, 210 - 23 = 187 pixels.
    Line1->setGeometry(Px(345), Px(720), Px(3155) - Px(345), 1);
    SetColour(Line1, QPalette::WindowText, palette().color(QPalette::Text));

    Shape2 = MakeShape(this, "Shape2", Twips(420, 795, 2685, 720), QColor(255, 255, 255), true);
    Picture1 = new QLabel(Shape2);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    // Picture1 is a child of Shape2, so its place is given relative to it: 75 and 30 twips, or 5
    // and 2 pixels, from the shape's corner.
    Picture1->setGeometry(Twips(495 - 420, 825 - 795, 2550, 660));
    Picture1->setPixmap(QPixmap(QStringLiteral(":/quenlo/picture1.jpg")));
    Picture1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Picture1->hide();
    Shape2->hide();

    Label1[1] = MakeLabel<AutoSizeLabel>(this, "Label1(1)", Twips(450, 150, 2610, 270), "BRISVANE QUENLO",
                                         Arial(12, false), Qt::AlignCenter);
    Label1[0] = MakeLabel<AutoSizeLabel>(this, "Label1(0)", Twips(915, 435, 1650, 255), "(FORM FILLING)",
                                         Arial(11.25, false), Qt::AlignCenter);
}

void frmQuenlo::BuildSelection() {
    const QColor windowColour = palette().color(QPalette::Base);
    Shape1[1] = MakeShape(this, "Shape1(1)", Twips(435, 1965, 2640, 390), windowColour);
    Shape1[0] = MakeShape(this, "Shape1(0)", Twips(435, 2760, 2625, 390), windowColour);
    Label2[1] =
        MakeLabel<AutoSizeLabel>(this, "Label2(1)", Twips(960, 2025, 1530, 240), "UNIQUE FIELD", Verdana(9.75, true));
    // A plain QLabel outside a layout keeps its geometry, so this stays 167 pixels wide whatever
    // text it is given later.
    Label2[0] = MakeLabel<QLabel>(this, "Label2(0)", Twips(495, 2835, 2505, 240), QString(), Verdana(9.75, true));

    cmdBrowseExcel = MakeButton(this, "cmdBrowseExcel", Twips(435, 1575, 2655, 420), "Browse File", Arial(9, true));

    // The list starts at pixel 156 while Shape1(1) ends at 157; being created later, it covers the
    // shape's lowest row.
    cmbFields = new DropDownList(this);
    cmbFields->setObjectName(QStringLiteral("cmbFields"));
    cmbFields->setGeometry(Twips(435, 2340, 2655, 360));
    cmbFields->setFont(Verdana(9.75, true));

    lstEntryNo = new ListBox(this);
    lstEntryNo->setObjectName(QStringLiteral("lstEntryNo"));
    lstEntryNo->setGeometry(Twips(435, 3135, 2625, 3345));
    lstEntryNo->setFont(Verdana(8.25, true));
}

void frmQuenlo::BuildDelayAndButtons() {
    Shape1[2] = MakeShape(this, "Shape1(2)", Twips(435, 6555, 2610, 360), QColor(224, 224, 224));
    // One label holds both words, and the 19 spaces leave the gap that cmbDelay covers. Changing
    // the font or the count moves "Units" relative to the list.
    Label2[2] = MakeLabel<AutoSizeLabel>(this, "Label2(2)", Twips(525, 6600, 2400, 240),
                                         QStringLiteral("DELAY") + QString(19, u' ') + QStringLiteral("Units"),
                                         Verdana(9.75, true));

    cmbDelay = new DropDownList(this);
    cmbDelay->setObjectName(QStringLiteral("cmbDelay"));
    cmbDelay->setGeometry(Twips(1320, 6555, 990, 360));
    cmbDelay->setFont(Verdana(9.75, true));

    cmdNext = MakeButton(this, "cmdNext", Twips(435, 7110, 540, 495), ">>", Verdana(9, true));
    cmdUpload = MakeButton(this, "cmdUpload", Twips(1245, 7110, 1800, 495), "Start Auto Typing", Arial(8.25, true));
    // Stays disabled until an entry has been chosen.
    cmdUpload->setEnabled(false);

    lblStatus = MakeLabel<AutoSizeLabel>(this, "lblStatus", Twips(510, 7905, 2340, 240), "Transferring in 3 Secs",
                                         Verdana(9.75, true));
    SetColour(lblStatus, QPalette::WindowText, QColor(255, 0, 0));
    lblStatus->hide();
}

// Ascending tab index: cmdUpload 0, cmdBrowseExcel 1, lstEntryNo 3, cmdNext 4, cmbFields 7, cmbDelay 9.
void frmQuenlo::SetTabOrder() {
    const std::array<QWidget*, 6> order = {cmdUpload, cmdBrowseExcel, lstEntryNo, cmdNext, cmbFields, cmbDelay};
    // Each call puts one widget behind its predecessor, so the chain must be built front to back:
    // five calls for six widgets.
    for (size_t i = 1; i < order.size(); ++i) {
        setTabOrder(order[i - 1], order[i]);
    }
}

template <typename Source, typename Signal>
void frmQuenlo::Handle(Source* source, Signal signal, void (frmQuenlo::*handler)()) {
    // The flag is read when the signal arrives, not when it is connected, so an event already
    // queued at closing is dropped too. The lambda takes no arguments, which lets signals with
    // parameters, such as clicked(bool), share it.
    connect(source, signal, this, [this, handler] {
        if (!closingNow) {
            (this->*handler)();
        }
    });
}

void frmQuenlo::WireEvents() {
    Handle(cmdBrowseExcel, &QPushButton::clicked, &frmQuenlo::cmdBrowseExcel_Click);
    Handle(cmbFields, &DropDownList::Click, &frmQuenlo::cmbFields_Click);
    Handle(lstEntryNo, &ListBox::Click, &frmQuenlo::lstEntryNo_Click);
    Handle(cmdNext, &QPushButton::clicked, &frmQuenlo::cmdNext_Click);
    Handle(cmdUpload, &QPushButton::clicked, &frmQuenlo::cmdUpload_Click);
    Handle(Timer1, &QTimer::timeout, &frmQuenlo::Timer1_Timer);
    Handle(Timer2, &QTimer::timeout, &frmQuenlo::Timer2_Timer);
}

void frmQuenlo::Load() {
    cmbDelay->addItems(DelayChoices);
    KeepOnTop(*this);
    cmbDelay->SetText(QStringLiteral("30"));
}

void frmQuenlo::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for instance on restoring a minimised
    // window; they must not centre the window again or move the focus.
    if (shownBefore || event->spontaneous()) {
        return;
    }
    shownBefore = true;
    // Still unmapped here: the taskbar hint and the position apply from the first frame.
    HideFromTaskbar(*this);
    ActivateWhenFirstShown(*this);
    if (const QScreen* display = screen()) {
        // Uses the frame, not the client area, because move() places the frame's corner.
        QRect frame = frameGeometry();
        frame.moveCenter(display->availableGeometry().center());
        move(frame.topLeft());
    }
    cmdBrowseExcel->setFocus(Qt::OtherFocusReason);
    // Where the desktop cannot keep the window on top, the status line says once how the user can.
    if (const QString advice = KeepOnTopAdvice(); !advice.isEmpty()) {
        lblStatus->setText(advice);
        lblStatus->show();
    }
}

// The flag is set before the waits are ended, so a woken Delay sees it and returns false. quit()
// only marks the loops; they return after this handler does, hence after closing has been emitted.
// A second close is accepted without emitting again.
void frmQuenlo::closeEvent(QCloseEvent* event) {
    event->accept();
    if (closingNow) {
        return;
    }
    closingNow = true;
    Timer1->stop();
    Timer2->stop();
    EndWaits();
    emit closing();
}

bool frmQuenlo::Delay(int n) {
    if (closingNow) {
        return false;
    }
    if (n < 1) {
        return true;
    }
    countdown.Start(n);
    Timer2->start();
    QEventLoop loop;
    // EndWaits reaches this wait through the pointer, which refers to a local and so must be
    // erased before returning.
    waitLoops.push_back(&loop);
    // exec() sleeps until the next event. It returns on EndWaits(), or at once with -1 once the
    // application is quitting, which abandons the wait as closing does.
    bool quitting = false;
    while (!countdown.DelayDone() && !closingNow && !quitting) {
        quitting = loop.exec() != 0;
    }
    std::erase(waitLoops, &loop);
    // The count is unfinished, so the wait was abandoned; Timer2 is stopped lest it go on ticking
    // with nobody waiting.
    if (!countdown.DelayDone()) {
        Timer2->stop();
        return false;
    }
    // The count may run out just as the window closes; the caller must still stop then.
    return !closingNow;
}

// Wakes all nested waits at once. Each Delay removes its own pointer later, after its loop has
// returned, so the vector does not change during this walk.
void frmQuenlo::EndWaits() {
    for (QEventLoop* loop : waitLoops) {
        loop->quit();
    }
}

void frmQuenlo::Timer1_Timer() {
    KeepOnTop(*this);
}

// Tick comes first because it advances the count that DelayDone tests. A tick without a caption
// leaves lblStatus as it is.
void frmQuenlo::Timer2_Timer() {
    if (const std::optional<QString> caption = countdown.Tick()) {
        lblStatus->setText(*caption);
    }
    if (countdown.DelayDone()) {
        Timer2->stop();
        EndWaits();
    }
}

frmQuenlo::~frmQuenlo() = default;

// Takes ownership, destroying any earlier sender; keySender must not be null. winId() creates the
// native window if there is none yet, so this works before the first show.
void frmQuenlo::SetKeySender(std::unique_ptr<KeySender> keySender) {
    sender = std::move(keySender);
    sender->SetOwnWindows({static_cast<WindowId>(winId())});
    // Closing drops every key still queued: nothing more is typed.
    connect(this, &frmQuenlo::closing, sender.get(), &KeySender::Cancel);
}

void frmQuenlo::SetFieldReader(std::unique_ptr<FieldReader> reader) {
    fieldReader = std::move(reader);
}

FieldReader& frmQuenlo::Reader() {
    if (!fieldReader) {
        fieldReader = CreateFieldReader();
    }
    return *fieldReader;
}

// Goes through SetKeySender so that a sender made on demand also learns the window's id and is
// cancelled on closing.
KeySender& frmQuenlo::Sender() {
    if (!sender) {
        SetKeySender(CreateKeySender(KeySenderKind::Auto));
    }
    return *sender;
}

void frmQuenlo::ShowMessage(const QString& text) {
    if (!closingNow) {
        showMessage(this, windowTitle(), text);
    }
}

// Only the outermost call starts the timer. After two calls the count is 2, and the first EndBusy
// leaves the pointer alone; the second brings it to 0 and restores it. Calls must be paired.
void frmQuenlo::BeginBusy() {
    if (busyCount++ == 0) {
        busyTimer->start();
    }
}

void frmQuenlo::EndBusy() {
    if (--busyCount == 0) {
        // Work that ends within 500 ms stops the timer before it fires, so the pointer never
        // changes.
        busyTimer->stop();
        unsetCursor();
    }
}

} // namespace quenlo
