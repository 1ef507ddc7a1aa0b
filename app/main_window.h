#pragma once
// The tool's one window, frmQuenlo: its controls in their state at start, start-up (Load), keeping the
// window on top, the tick-counted wait Delay, and closing, which ends the program.
//
// The workflow behind the buttons and lists (workbook, key column, entry, typing run) lives in the
// Click slots below; this file only builds and wires them.

#include "app/Controls.h"
#include "typing/TickCountdown.h"

#include <QWidget>
#include <array>
#include <vector>

class QEventLoop;
class QFrame;
class QPushButton;
class QTimer;

namespace quenlo {

class frmQuenlo : public QWidget {
    Q_OBJECT
public:
    explicit frmQuenlo(QWidget* parent = nullptr);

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

    // Connects a control's signal to a handler that no longer runs once the window is closing.
    template <typename Sender, typename Signal>
    void Handle(Sender* sender, Signal signal, void (frmQuenlo::*handler)());

    TickCountdown countdown;
    std::vector<QEventLoop*> waitLoops;
    bool closingNow = false;
    bool shownBefore = false;
};

} // namespace quenlo
