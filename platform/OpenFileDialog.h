#pragma once
// The open-file dialog: the filter text of the caller turned into the dialog's filter list, and the
// dialog itself. The text operations are plain functions; the dialog is reached through a runner, so
// widget tests can answer it with a path.

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace quenlo {

// "Desc;pattern|Desc2;pattern2" -> items separated and ended by NUL, then the all-files entry.
QString FilterListFromText(QString filterText);

// The NUL-separated filter list as Qt name filters: "Excel File (*.xlsx)", "All Files (*.*)".
QStringList NameFiltersFromList(const QString& filterList);

// A native file buffer (path, NUL, padding spaces) -> the path. A buffer without a NUL is returned whole.
QString PathFromFileBuffer(const QString& buffer);

struct FileDialogRequest {
    QWidget* owner = nullptr;
    QString initialDir;
    QStringList nameFilters;
    QString title;
};

// Shows the dialog; returns the chosen path, or the empty text when nothing was chosen.
using FileDialogRunner = std::function<QString(const FileDialogRequest&)>;

// The modal QFileDialog, owned by request.owner so it opens above a stays-on-top owner.
QString RunQtFileDialog(const FileDialogRequest& request);

// Full path of the file the user chose, or the empty text after a cancel.
QString ShowOpenFileDialog(const QString& initialDir, const QString& filterText, const QString& title, QWidget* owner,
                           const FileDialogRunner& run = RunQtFileDialog);

} // namespace quenlo
