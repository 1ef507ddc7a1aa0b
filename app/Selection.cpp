// The choice of workbook, key column and entry, and ">>": the Click handlers that fill the key-column
// list and the entry list from Sheet1 and set when "Start Auto Typing" and ">>" may be pressed. The
// workbook is read on worker threads; a newer fill supersedes one still under way.
#include "app/WorkflowRules.h"
#include "app/main_window.h"

#include <QDir>
#include <QLoggingCategory>
#include <QPushButton>
#include <QTimer>

namespace quenlo {

namespace {
const QString ReadingEntriesText = QStringLiteral("Reading the workbook…");
// When a list is filled, without its texts (QT_LOGGING_RULES="quenlo.lists.debug=true"): what a user sees
// appear, for tests and reports of a slow fill.
Q_LOGGING_CATEGORY(lcLists, "quenlo.lists", QtWarningMsg)
} // namespace

void frmQuenlo::cmdBrowseExcel_Click() {
    Workbook.WorkbookPath = ShowOpenFileDialog(QDir::rootPath(), QStringLiteral("Excel File (*.xlsx);*.xlsx"),
                                               QStringLiteral("Open Workbook"), this, fileDialog);
    if (Workbook.WorkbookPath.isEmpty()) {
        return;
    }
    LoadFieldNames();
}

void frmQuenlo::LoadFieldNames() {
    const int generation = ++fieldFills;
    const QString path = Workbook.WorkbookPath;
    ++fillsRunning;
    BeginBusy();
    reads->Start<QStringList>([path](const std::atomic<bool>&) { return ReadFieldNames(path); },
                              [this, generation](ReadResult<QStringList> result) {
                                  --fillsRunning;
                                  EndBusy();
                                  qCDebug(lcLists) << "key columns read";
                                  if (generation != fieldFills || closingNow) {
                                      return;
                                  }
                                  if (const auto* failure = std::get_if<ReadFailure>(&result)) {
                                      // A sheet without data rows gets as far as clearing the list.
                                      if (failure->reason == WorkbookError::Reason::NoDataRow) {
                                          cmbFields->clear();
                                      }
                                      ShowMessage(failure->message);
                                      return;
                                  }
                                  FieldNamesLoaded(std::get<QStringList>(result));
                              });
}

void frmQuenlo::FieldNamesLoaded(const QStringList& names) {
    cmbFields->clear();
    cmbFields->addItems(names);
    // A combo selects its first item when filled; here nothing is chosen until the user (or "ID") does.
    cmbFields->setCurrentIndex(-1);
    if (!names.isEmpty() && names.front() == IdColumnName) {
        cmbFields->SetText(IdColumnName);
    }
}

void frmQuenlo::cmbFields_Click() {
    Label2[0]->setText(cmbFields->Text());
    LoadEntryList();
}

void frmQuenlo::LoadEntryList() {
    lstEntryNo->clear();
    entryPlaces.reset();
    entryStrings.reset();
    for (const auto& stop : {stopEntryFill, stopStringsRead}) {
        if (stop) {
            *stop = true;
        }
    }
    const int generation = ++entryFills;
    const QString path = Workbook.WorkbookPath;
    const QString keyColumn = cmbFields->Text();
    ++fillsRunning;
    BeginBusy();
    stopEntryFill = reads->Start<EntryFill>(
        [path, keyColumn](const std::atomic<bool>& stop) { return ReadEntries(path, keyColumn, stop); },
        [this, generation, path, keyColumn](ReadResult<EntryFill> result) {
            if (generation == entryFills && !closingNow && std::holds_alternative<EntryFill>(result)) {
                entryPlaces = std::get<EntryFill>(result).places;
                entryPlacesPath = path;
                entryPlacesKey = keyColumn;
            }
            EntriesLoaded(generation, std::move(result));
            if (generation == entryFills && entryPlaces) {
                LearnEntryStrings(generation);
            }
        });
    QTimer::singleShot(500, lstEntryNo, [this, generation] {
        if (generation == entryFills && stopEntryFill) {
            lstEntryNo->SetBusyText(ReadingEntriesText);
        }
    });
}

void frmQuenlo::EntriesLoaded(int generation, ReadResult<EntryFill> result) {
    --fillsRunning;
    EndBusy();
    if (generation != entryFills || closingNow) {
        return;
    }
    stopEntryFill.reset();
    lstEntryNo->SetBusyText(QString());
    if (const auto* failure = std::get_if<ReadFailure>(&result)) {
        ShowMessage(failure->message);
        return;
    }
    lstEntryNo->SetEntries(std::move(std::get<EntryFill>(result).entries));
    qCDebug(lcLists) << "entries listed:" << lstEntryNo->count();
}

void frmQuenlo::LearnEntryStrings(int generation) {
    using Learned = std::shared_ptr<const StringPlaces>;
    const std::shared_ptr<const SheetPlaces> places = entryPlaces;
    stopStringsRead =
        reads->Start<Learned>([path = entryPlacesPath, stamp = *places->stamp](
                                  const std::atomic<bool>& stop) { return ReadStringPlaces(path, stamp, stop); },
                              [this, generation, places](ReadResult<Learned> result) {
                                  if (generation == entryFills && places == entryPlaces && !closingNow &&
                                      std::holds_alternative<Learned>(result)) {
                                      entryStrings = std::get<Learned>(std::move(result));
                                      stopStringsRead.reset();
                                  }
                              });
}

void frmQuenlo::lstEntryNo_Click() {
    AllowUpload();
}

void frmQuenlo::AllowUpload() {
    // No second run while one is under way: the pick counts once the run has ended.
    if (runUnderway) {
        entryPickedDuringRun = true;
    } else {
        cmdUpload->setEnabled(true);
    }
}

void frmQuenlo::cmdNext_Click() {
    if (const std::optional<int> next = NextEntry(lstEntryNo->ListIndex(), lstEntryNo->count())) {
        lstEntryNo->SetListIndex(*next);
        AllowUpload();
    }
    cmdNext->setEnabled(false);
}

} // namespace quenlo
