#include "platform/OpenFileDialog.h"

#include <QFileDialog>

namespace quenlo {

namespace {
constexpr QChar kNul = QChar(u'\0');
}

QString FilterListFromText(QString filterText) {
    filterText.replace(u'|', kNul);
    filterText.replace(u';', kNul);
    if (filterText.isEmpty() || filterText.back() != kNul)
        filterText += kNul;
    filterText += QStringLiteral("All Files (*.*)");
    filterText += kNul;
    filterText += QStringLiteral("*.*");
    filterText += kNul;
    return filterText;
}

QStringList NameFiltersFromList(const QString& filterList) {
    QStringList items = filterList.split(kNul);
    if (!items.isEmpty() && items.back().isEmpty())
        items.removeLast(); // the NUL that ends the list
    QStringList filters;
    for (qsizetype i = 0; i + 1 < items.size(); i += 2) {
        const QString& description = items[i];
        const QString& pattern = items[i + 1];
        // Qt reads the patterns from the parentheses of a filter; add them where the description lacks them.
        if (description.contains(u'(' + pattern + u')'))
            filters << description;
        else
            filters << QStringLiteral("%1 (%2)").arg(description, pattern).trimmed();
    }
    return filters;
}

QString PathFromFileBuffer(const QString& buffer) {
    QString path = buffer;
    const qsizetype nul = path.indexOf(kNul);
    if (nul >= 0)
        path.truncate(nul);
    return path;
}

QString RunQtFileDialog(const FileDialogRequest& request) {
    return QFileDialog::getOpenFileName(request.owner, request.title, request.initialDir,
                                        request.nameFilters.join(QStringLiteral(";;")));
}

QString ShowOpenFileDialog(const QString& initialDir, const QString& filterText, const QString& title, QWidget* owner,
                           const FileDialogRunner& run) {
    FileDialogRequest request{owner, initialDir, NameFiltersFromList(FilterListFromText(filterText)), title};
    return run(request);
}

} // namespace quenlo
