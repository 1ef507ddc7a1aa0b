#pragma once
// One typing run, what "Start Auto Typing" does: look up the chosen row and check it whole, count down
// 300 ticks while the user puts the focus into the form, then type the cells one by one, each followed by
// Tab and the chosen pause. Nothing is typed of a row that cannot be typed whole; the run stops, and says
// how far it got, when the keyboard focus leaves the form's window; closing the window ends it at once.
//
// The run reads the controls of the window and changes their state; it does not guard against a second
// run (frmQuenlo does).

#include "app/FieldCheck.h"
#include "app/WorkbookReads.h"
#include "typing/KeySender.h"

#include <QObject>
#include <optional>

class QEventLoop;

namespace quenlo {

class frmQuenlo;

enum class RunOutcome {
    Typed,        // every cell went out
    NothingTyped, // refused before the first key: the row, the sender or the focus was not right
    StoppedEarly, // typing began but stopped before the first cell had gone out whole
    Stopped,      // typing stopped part-way, after one or more cells
    Differs,      // a field did not hold what was typed: stopped before its Tab
    Closed,       // the window closed during the run
};

class TypingRun : public QObject {
    Q_OBJECT
public:
    explicit TypingRun(frmQuenlo& window);
    RunOutcome Run();

private:
    std::optional<RowRequest> Request();
    std::optional<QStringList> LookUpRow(const RowRequest& request);
    bool Prepare(const QStringList& cells);
    bool OpenSession();
    RunOutcome TypeRow(const QStringList& cells);
    bool SendCell(const QString& text, QString& failure);
    bool SendTab(QString& failure);
    bool WaitUntilSent(QString& failure);
    std::optional<RunOutcome> Check(const FieldReading& before, const QString& cell);
    RunOutcome Differs(const FieldVerdict& verdict, const QString& cell);
    FieldCheck Checker();
    bool Pause(std::chrono::milliseconds time);
    QString CheckSummary() const;
    RunOutcome Stop(int typedCells, const QString& reason);
    void EndStatus();
    bool IsOwnWindow(WindowId window) const;
    QString Where() const;

    frmQuenlo& window;
    KeySender& sender;
    QString entry;
    QString workbookName;
    int cellCount = 0;
    FieldReader* reader = nullptr; // null when fields are not checked
    QString lastField;             // the element the latest check read
    int checkedCount = 0;
    int unreadCount = 0;
    int passwordCount = 0;
    bool allSent = false;
    QString sendFailure;
    QEventLoop* waiting = nullptr;
};

} // namespace quenlo
