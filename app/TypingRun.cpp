#include "app/TypingRun.h"

#include "app/WorkflowRules.h"
#include "app/main_window.h"
#include "typing/TypeFieldText.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPushButton>
#include <QTimer>

namespace quenlo {

namespace {

QString Quoted(const QString& text) {
    return QLatin1Char('"') + text + QLatin1Char('"');
}

const QString TabKey = QStringLiteral("{TAB}");
constexpr int CountdownTicks = 300;

// What the run logs: positions and outcomes of the checks, never a cell's text.
Q_LOGGING_CATEGORY(lcRun, "quenlo.run", QtWarningMsg)

// The reader is an assistive client for the length of the run, whichever way the run ends.
class ReaderSession {
public:
    explicit ReaderSession(FieldReader* reader) : reader(reader) {
        if (reader) {
            reader->BeginRun();
        }
    }
    ~ReaderSession() {
        if (reader) {
            reader->EndRun();
        }
    }
    ReaderSession(const ReaderSession&) = delete;
    ReaderSession& operator=(const ReaderSession&) = delete;

private:
    FieldReader* reader;
};

QString FieldNamed(const FieldVerdict& verdict, int position) {
    if (verdict.name.isEmpty()) {
        return QStringLiteral("field %1 of the row").arg(position);
    }
    return QStringLiteral("%1 (field %2 of the row)").arg(Quoted(verdict.name)).arg(position);
}

} // namespace

void frmQuenlo::cmdUpload_Click() {
    if (runUnderway) {
        return;
    }
    runUnderway = true;
    entryPickedDuringRun = false;
    const RunOutcome outcome = TypingRun(*this).Run();
    runUnderway = false;
    if (outcome == RunOutcome::Closed) {
        return;
    }
    // A field that differs is the user's to mend; the next row can be typed as after any run.
    if (outcome == RunOutcome::Differs) {
        cmdNext->setEnabled(true);
    }
    // No cell typed: the user may start again as soon as the form is ready.
    if (outcome == RunOutcome::NothingTyped || outcome == RunOutcome::StoppedEarly || entryPickedDuringRun) {
        cmdUpload->setEnabled(true);
    }
}

TypingRun::TypingRun(frmQuenlo& window) : window(window), sender(window.Sender()) {
    connect(&sender, &KeySender::AllSent, this, [this] {
        if (!sender.Busy()) {
            allSent = true;
            if (waiting) {
                waiting->quit();
            }
        }
    });
    connect(&sender, &KeySender::SendFailed, this, [this](const QString& message) {
        sendFailure = message;
        if (waiting) {
            waiting->quit();
        }
    });
}

RunOutcome TypingRun::Run() {
    const std::optional<RowRequest> request = Request();
    if (!request) {
        return RunOutcome::NothingTyped;
    }
    const std::optional<QStringList> cells = LookUpRow(*request);
    if (window.Closing()) {
        return RunOutcome::Closed;
    }
    if (!cells || !Prepare(*cells)) {
        return RunOutcome::NothingTyped;
    }
    if (!OpenSession()) {
        return window.Closing() ? RunOutcome::Closed : RunOutcome::NothingTyped;
    }
    if (window.FieldChecking() && window.Reader().CanRead()) {
        reader = &window.Reader();
    } else if (window.FieldChecking()) {
        qCInfo(lcRun) << "fields are not checked:" << window.Reader().ReadFocused({}).reason;
    }
    // From before the countdown, so that the focus the user gives the form is seen.
    const ReaderSession session(reader);
    window.SetCountdownActive(true);
    window.cmdUpload->setEnabled(false);
    window.lblStatus->setText(QStringLiteral("Transferring in 3 Secs"));
    window.lblStatus->show();
    if (!window.Delay(CountdownTicks)) {
        return RunOutcome::Closed;
    }
    return TypeRow(*cells);
}

// The entry, the key column and the sender must be there before anything is read.
std::optional<RowRequest> TypingRun::Request() {
    const QString path = window.Workbook.WorkbookPath;
    workbookName = Quoted(QFileInfo(path).fileName());
    const int selected = window.lstEntryNo->ListIndex();
    const QString keyColumn = window.cmbFields->Text();
    QString problem;
    if (path.isEmpty()) {
        problem = QStringLiteral("No workbook is chosen. Choose one with \"Browse File\".");
    } else if (keyColumn.isEmpty()) {
        problem = QStringLiteral("No key column is chosen for the workbook %1. Choose one under \"UNIQUE FIELD\", "
                                 "then choose an entry.")
                      .arg(workbookName);
    } else if (window.Filling()) {
        // The lists may still show the previous workbook while the chosen one is read.
        problem = QStringLiteral("The workbook %1 is still being read. Wait until its entries are listed, choose "
                                 "the entry, then press \"Start Auto Typing\" again.")
                      .arg(workbookName);
    } else if (selected < 0) {
        problem = QStringLiteral("No entry is chosen in the list of the workbook %1. Choose the row to type under "
                                 "%2, then press \"Start Auto Typing\" again.")
                      .arg(workbookName, Quoted(keyColumn));
    } else if (const KeyResult available = sender.Available(); !available) {
        problem = QStringLiteral("%1 Nothing of the workbook %2 was typed.").arg(available.message, workbookName);
    }
    if (!problem.isEmpty()) {
        window.ShowMessage(problem);
        return std::nullopt;
    }
    entry = window.lstEntryNo->Text();
    const std::size_t occurrence = OccurrenceOf(window.lstEntryNo->Entries(), static_cast<std::size_t>(selected));
    const ColumnRange range = TypedColumns(keyColumn, window.cmbFields->itemText(0));
    RowRequest request{path, keyColumn, entry, occurrence, range, nullptr, std::nullopt, nullptr};
    request.places = window.EntryPlaces(path, keyColumn);
    if (request.places) {
        request.dataRow = static_cast<std::size_t>(selected);
        request.strings = window.EntryStrings(path, keyColumn);
    }
    return request;
}

// Reads the row on a worker thread while the window stays live; the run keeps its own copy.
std::optional<QStringList> TypingRun::LookUpRow(const RowRequest& request) {
    struct Pending {
        std::optional<ReadResult<QStringList>> result;
        QEventLoop* loop = nullptr;
    };
    auto pending = std::make_shared<Pending>();
    QEventLoop loop;
    pending->loop = &loop;
    connect(&window, &frmQuenlo::closing, &loop, &QEventLoop::quit);
    window.BeginBusy();
    window.Reads().Start<QStringList>([request](const std::atomic<bool>& stop) { return ReadRow(request, &stop); },
                                      [pending](ReadResult<QStringList> result) {
                                          pending->result = std::move(result);
                                          if (pending->loop) {
                                              pending->loop->quit();
                                          }
                                      });
    while (!pending->result && !window.Closing()) {
        if (loop.exec() != 0) {
            break; // the application is quitting
        }
    }
    pending->loop = nullptr;
    window.EndBusy();
    if (!pending->result || window.Closing()) {
        return std::nullopt;
    }
    if (const auto* failure = std::get_if<ReadFailure>(&*pending->result)) {
        window.ShowMessage(failure->message);
        return std::nullopt;
    }
    return std::get<QStringList>(*pending->result);
}

// The sender plans the whole row before the countdown, so a row it cannot type is refused whole.
bool TypingRun::Prepare(const QStringList& cells) {
    const KeyResult prepared = sender.Prepare(cells);
    if (!prepared) {
        window.ShowMessage(QStringLiteral("%1 (%2.) Nothing was typed. Change those characters in the workbook, "
                                          "then choose the workbook again.")
                               .arg(prepared.message, Where()));
        sender.EndRun();
        return false;
    }
    return true;
}

// Where the desktop asks the user before keys may go out, the countdown starts only once they said yes:
// counting down meanwhile would type into the desktop's dialog.
bool TypingRun::OpenSession() {
    if (sender.SessionOpen()) {
        return true;
    }
    std::optional<std::pair<bool, QString>> answer;
    QEventLoop loop;
    connect(&window, &frmQuenlo::closing, &loop, &QEventLoop::quit);
    const auto connection = connect(&sender, &KeySender::SessionOpened, &loop, [&](bool ok, const QString& message) {
        answer.emplace(ok, message);
        loop.quit();
    });
    window.cmdUpload->setEnabled(false);
    // A session the desktop closed is asked for again; the user may see the desktop's dialog anew.
    window.lblStatus->setText(sender.SessionClosedByDesktop()
                                  ? QStringLiteral("The desktop closed the typing session: asking it again")
                                  : QStringLiteral("Waiting for the desktop's permission"));
    window.lblStatus->show();
    sender.OpenSession();
    while (!answer && !window.Closing()) {
        if (loop.exec() != 0) {
            break;
        }
    }
    disconnect(connection);
    if (window.Closing() || !answer) {
        return false;
    }
    EndStatus();
    window.cmdUpload->setEnabled(true);
    if (!answer->first) {
        sender.EndRun();
        window.ShowMessage(QStringLiteral("%1 (%2.)").arg(answer->second, Where()));
        return false;
    }
    return true;
}

RunOutcome TypingRun::TypeRow(const QStringList& cells) {
    const WindowId target = sender.FocusedWindow();
    if (IsOwnWindow(target)) {
        sender.EndRun();
        EndStatus();
        window.ShowMessage(QStringLiteral("Nothing was typed (%1): this tool's window had the keyboard focus when "
                                          "the countdown ended. Press \"Start Auto Typing\" again and click into the "
                                          "first field of the form during the countdown.")
                               .arg(Where()));
        return RunOutcome::NothingTyped;
    }
    sender.SetTargetWindow(target);
    for (cellCount = 0; cellCount < cells.size(); ++cellCount) {
        if (target != 0 && sender.FocusedWindow() != target) {
            return Stop(cellCount, QStringLiteral("The keyboard focus left the window being filled in."));
        }
        const FieldReading before = reader ? Checker().Before(lastField) : FieldReading{};
        QString failure;
        if (!SendCell(cells[cellCount], failure)) {
            return window.Closing() ? RunOutcome::Closed : Stop(cellCount, failure);
        }
        if (reader) {
            if (const std::optional<RunOutcome> stopped = Check(before, cells[cellCount])) {
                return *stopped;
            }
            if (!SendTab(failure)) {
                return window.Closing() ? RunOutcome::Closed : Stop(cellCount + 1, failure);
            }
        }
        // The choice is read anew for every pause, so a change during the run applies from the next one.
        if (!window.Delay(window.cmbDelay->Text().toInt())) {
            return RunOutcome::Closed;
        }
        if (!sendFailure.isEmpty()) {
            return Stop(cellCount + 1, sendFailure);
        }
    }
    sender.EndRun();
    sender.SetTargetWindow(0);
    EndStatus();
    if (reader) {
        window.lblStatus->setText(CheckSummary());
        window.lblStatus->show();
    }
    window.cmdNext->setEnabled(true);
    return RunOutcome::Typed;
}

// One cell, and its Tab unless the field is to be checked first; returns once the keys have gone out.
bool TypingRun::SendCell(const QString& text, QString& failure) {
    allSent = false;
    QString sequence = text;
    KeyResult sent = TypeFieldText(sequence, sender);
    bool queued = !sequence.isEmpty();
    if (sent && !reader) {
        sent = sender.Send(TabKey);
        queued = true;
    }
    if (!sent) {
        failure = sent.message;
        return false;
    }
    // An empty cell queues nothing, and nothing reports it sent. Keys that were queued are waited for
    // even when the sender is idle already: it may have stopped on them, its failure still on its way.
    if (!queued && !sender.Busy()) {
        allSent = true;
    }
    return WaitUntilSent(failure);
}

bool TypingRun::SendTab(QString& failure) {
    allSent = false;
    if (const KeyResult sent = sender.Send(TabKey); !sent) {
        failure = sent.message;
        return false;
    }
    return WaitUntilSent(failure);
}

// Reads the field the cell went into; an outcome when the run must stop there.
std::optional<RunOutcome> TypingRun::Check(const FieldReading& before, const QString& cell) {
    const int position = cellCount + 1;
    // A Tab in the cell moves the focus on: no one field holds the cell.
    if (cell.contains(QLatin1Char('\t'))) {
        ++unreadCount;
        qCInfo(lcRun) << "field" << position << "not checked: the cell holds a Tab";
        return std::nullopt;
    }
    const std::optional<FieldVerdict> verdict = Checker().After(before, cell);
    if (!verdict) {
        return RunOutcome::Closed;
    }
    lastField = verdict->id;
    switch (verdict->kind) {
    case FieldVerdict::Kind::Matches:
        ++checkedCount;
        qCInfo(lcRun) << "field" << position << "checked" << (verdict->prefilled ? "(held text before)" : "");
        return std::nullopt;
    case FieldVerdict::Kind::Password:
        ++passwordCount;
        qCInfo(lcRun) << "field" << position << "is a password field: not read";
        return std::nullopt;
    case FieldVerdict::Kind::Unreadable:
        ++unreadCount;
        qCInfo(lcRun) << "field" << position << "could not be read:" << verdict->reason;
        return std::nullopt;
    case FieldVerdict::Kind::Differs:
        break;
    }
    qCInfo(lcRun) << "field" << position << "differs";
    return Differs(*verdict, cell);
}

RunOutcome TypingRun::Differs(const FieldVerdict& verdict, const QString& cell) {
    const int position = cellCount + 1;
    sender.Cancel();
    sender.SetTargetWindow(0);
    const QString field = FieldNamed(verdict, position);
    window.lblStatus->setText(verdict.name.isEmpty() ? QStringLiteral("Field %1 differs").arg(position)
                                                     : QStringLiteral("%1 differs").arg(Quoted(verdict.name)));
    window.lblStatus->show();
    QString what;
    if (verdict.prefilled) {
        what = QStringLiteral("The %1 already held text before the cell; what the cell added, %2, differs from "
                              "what was typed, %3. The field now holds %4.")
                   .arg(field, Quoted(verdict.added), Quoted(ExpectedText(cell)), Quoted(verdict.held));
    } else {
        what = QStringLiteral("The %1 holds %2, but %3 was typed.")
                   .arg(field, Quoted(verdict.held), Quoted(ExpectedText(cell)));
    }
    window.ShowMessage(QStringLiteral("%1 Typing stopped before its Tab, after %2 of the %3 cells (%4). Mend the "
                                      "field, then fill in the rest of the form by hand, or clear the form and "
                                      "choose the entry again to type the row.")
                           .arg(what)
                           .arg(cellCount)
                           .arg(ColumnRange::Count)
                           .arg(Where()));
    return RunOutcome::Differs;
}

FieldCheck TypingRun::Checker() {
    return FieldCheck(*reader, [this](std::chrono::milliseconds time) { return Pause(time); });
}

// Waits between reads of a field with the window live; false when the window closes meanwhile.
bool TypingRun::Pause(std::chrono::milliseconds time) {
    if (window.Closing()) {
        return false;
    }
    QEventLoop loop;
    connect(&window, &frmQuenlo::closing, &loop, &QEventLoop::quit);
    QTimer::singleShot(time, &loop, &QEventLoop::quit);
    loop.exec();
    return !window.Closing();
}

QString TypingRun::CheckSummary() const {
    const int fields = static_cast<int>(ColumnRange::Count);
    QString summary = QStringLiteral("%1 of %2 fields checked").arg(checkedCount).arg(fields);
    if (unreadCount > 0) {
        summary += QStringLiteral("; %1 could not be read").arg(unreadCount);
    }
    if (passwordCount > 0) {
        summary += passwordCount == 1 ? QStringLiteral("; 1 password field not read")
                                      : QStringLiteral("; %1 password fields not read").arg(passwordCount);
    }
    return summary;
}

bool TypingRun::WaitUntilSent(QString& failure) {
    QEventLoop loop;
    connect(&window, &frmQuenlo::closing, &loop, &QEventLoop::quit);
    waiting = &loop;
    while (!allSent && sendFailure.isEmpty() && !window.Closing()) {
        if (loop.exec() != 0) {
            break;
        }
    }
    waiting = nullptr;
    failure = sendFailure;
    return allSent && sendFailure.isEmpty() && !window.Closing();
}

RunOutcome TypingRun::Stop(int typedCells, const QString& reason) {
    sender.Cancel();
    sender.SetTargetWindow(0);
    EndStatus();
    if (typedCells == 0) {
        window.ShowMessage(QStringLiteral("%1 Typing stopped before the first cell was complete (%2). Check the form "
                                          "and clear what was typed of it, then press \"Start Auto Typing\" to "
                                          "type the row.")
                               .arg(reason, Where()));
        return RunOutcome::StoppedEarly;
    }
    window.ShowMessage(QStringLiteral("%1 Typing stopped after %2 of the %3 cells (%4). Check the form, then choose "
                                      "the entry again to type the row.")
                           .arg(reason)
                           .arg(typedCells)
                           .arg(ColumnRange::Count)
                           .arg(Where()));
    return RunOutcome::Stopped;
}

void TypingRun::EndStatus() {
    window.lblStatus->hide();
}

// The tool's windows: the main window and any box or dialog it shows.
bool TypingRun::IsOwnWindow(WindowId id) const {
    if (id == 0) {
        return false;
    }
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.begin(), windows.end(),
                       [id](const QWidget* widget) { return static_cast<WindowId>(widget->internalWinId()) == id; });
}

QString TypingRun::Where() const {
    return QStringLiteral("workbook %1, entry %2").arg(workbookName, Quoted(entry));
}

} // namespace quenlo
