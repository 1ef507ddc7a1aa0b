#pragma once
// The tool's one window, frmQuenlo: its controls in their state at start, start-up (Load), keeping the
// window on top, the tick-counted wait Delay, and closing, which ends the program.
//
// The workflow behind the buttons and lists lives in the Click slots below: Selection.cpp (workbook,
// key column, entry, ">>") and TypingRun.cpp (the run). Workbook reads run on worker threads; the file
// dialog, the message boxes and the keystroke sender are seams that tests replace.

#include "app/Controls.h"
#include "app/WorkbookReads.h"
#include "platform/OpenFileDialog.h"
#include "typing/KeySender.h"
#include "typing/TickCountdown.h"
#include "workbook/DataAccess.h"

#include <QWidget>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class QEventLoop;
class QFrame;
class QPushButton;
class QTimer;

namespace quenlo {

// Shows a message to the user, in a box owned by owner; returns once the user has closed it.
using MessageRunner = std::function<void(QWidget* owner, const QString& title, const QString& text)>;

// The modal warning box, owned by owner (so it stays above the stays-on-top window).
void RunQtMessageBox(QWidget* owner, const QString& title, const QString& text);

class frmQuenlo : public QWidget {
    Q_OBJECT
public:
    explicit frmQuenlo(QWidget* parent = nullptr);
    ~frmQuenlo() override;

    // Waits n ticks of Timer2 (10 ms each) while the window keeps handling events; with CountdownActive
    // set the ticks write the countdown into lblStatus. Returns true once the n-th tick has been handled,
    // false when the wait was abandoned because the window is closing: the caller must then stop at
    // once. n below 1 returns at once. A Delay started during another wait takes the count over: both
    // return when the newer count runs out, the inner call first.
    [[nodiscard]] bool Delay(int n);

    bool DelayDone() const { return countdown.DelayDone(); }
    int TicksLeft() const { return countdown.TicksLeft(); }
    bool CountdownActive() const { return countdown.CountdownActive; }
    void SetCountdownActive(bool on) { countdown.CountdownActive = on; }

    // Set from the moment the window starts closing; no handler runs after that.
    bool Closing() const { return closingNow; }

    // The program's view of the chosen workbook; WorkbookPath is the latest result of the dialog.
    DataAccess Workbook;

    // Seams: the open-file dialog, the message boxes and the keystroke sender (by default the real
    // dialog, QMessageBox and the sender for this desktop, created on first use).
    void SetFileDialogRunner(FileDialogRunner runner) { fileDialog = std::move(runner); }
    void SetMessageRunner(MessageRunner runner) { showMessage = std::move(runner); }
    void SetKeySender(std::unique_ptr<KeySender> keySender);
    KeySender& Sender();

    // Tells the user what went wrong and what to do, in a box above the window.
    void ShowMessage(const QString& text);
    // True from the start of a typing run until it has ended.
    bool RunUnderway() const { return runUnderway; }
    // True while a read of the workbook for the lists is under way.
    bool Filling() const { return fillsRunning > 0; }
    // The places the list fill learned, when the list shows this workbook's entries under this key column,
    // and those of the shared strings once they are learned too.
    std::shared_ptr<const SheetPlaces> EntryPlaces(const QString& path, const QString& keyColumn) const {
        return path == entryPlacesPath && keyColumn == entryPlacesKey ? entryPlaces : nullptr;
    }
    std::shared_ptr<const StringPlaces> EntryStrings(const QString& path, const QString& keyColumn) const {
        return EntryPlaces(path, keyColumn) ? entryStrings : nullptr;
    }
    BackgroundReads& Reads() { return *reads; }

    // Shows the busy pointer once work has taken longer than half a second; calls nest.
    void BeginBusy();
    void EndBusy();

    // The controls, by their design names; the indexed groups are arrays.
    std::array<AutoSizeLabel*, 2> Label1{};
    std::array<QLabel*, 3> Label2{};
    std::array<Shape*, 3> Shape1{};
    QFrame* Line1 = nullptr;
    Shape* Shape2 = nullptr;
    QLabel* Picture1 = nullptr;
    QPushButton* cmdBrowseExcel = nullptr;
    DropDownList* cmbFields = nullptr;
    ListBox* lstEntryNo = nullptr;
    DropDownList* cmbDelay = nullptr;
    QPushButton* cmdNext = nullptr;
    QPushButton* cmdUpload = nullptr;
    AutoSizeLabel* lblStatus = nullptr;
    QTimer* Timer1 = nullptr;
    QTimer* Timer2 = nullptr;

signals:
    // Emitted once when the window closes, before any wait returns: the keystroke sender cancels what it
    // still has queued, and main ends the program.
    void closing();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

protected slots:
    // Click handlers of the workflow.
    virtual void cmdBrowseExcel_Click();
    virtual void cmbFields_Click();
    virtual void lstEntryNo_Click();
    virtual void cmdNext_Click();
    virtual void cmdUpload_Click();

private:
    void BuildTitle();
    void BuildSelection();
    void BuildDelayAndButtons();
    void SetTabOrder();
    void WireEvents();
    void Load();
    void Timer1_Timer();
    void Timer2_Timer();
    void EndWaits();

    // Selection.cpp
    void LoadFieldNames();
    void FieldNamesLoaded(const QStringList& names);
    void LoadEntryList();
    void EntriesLoaded(int generation, ReadResult<EntryFill> result);
    // Learns where the shared strings are for the places of the list just filled.
    void LearnEntryStrings(int generation);
    // What choosing an entry does: "Start Auto Typing" may be pressed (once a run under way has ended).
    void AllowUpload();

    // TypingRun.cpp
    void RunTyping();

    // Connects a control's signal to a handler that no longer runs once the window is closing.
    template <typename Source, typename Signal>
    void Handle(Source* source, Signal signal, void (frmQuenlo::*handler)());

    TickCountdown countdown;
    std::vector<QEventLoop*> waitLoops;
    bool closingNow = false;
    bool shownBefore = false;

    FileDialogRunner fileDialog = RunQtFileDialog;
    MessageRunner showMessage = RunQtMessageBox;
    std::unique_ptr<KeySender> sender;
    bool runUnderway = false;
    bool entryPickedDuringRun = false;
    int busyCount = 0;
    QTimer* busyTimer = nullptr;
    int fieldFills = 0;   // generation of the latest column-name read
    int entryFills = 0;   // generation of the latest entry-list read
    int fillsRunning = 0; // list reads whose result has not come back yet
    std::shared_ptr<std::atomic<bool>> stopEntryFill;
    // Where the listed entries' rows are, for the workbook and key column they were listed from.
    std::shared_ptr<const SheetPlaces> entryPlaces;
    std::shared_ptr<const StringPlaces> entryStrings;
    std::shared_ptr<std::atomic<bool>> stopStringsRead;
    QString entryPlacesPath;
    QString entryPlacesKey;
    // Declared last so it goes first: its worker threads are stopped before anything they report to.
    std::unique_ptr<BackgroundReads> reads;
};

} // namespace quenlo
