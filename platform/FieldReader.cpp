#include "platform/FieldReader.h"

#include <QGuiApplication>

#if defined(QUENLO_FIELDS_ATSPI)
#include "platform/FieldReaderAtspi.h"
#endif

namespace quenlo {

std::unique_ptr<FieldReader> CreateFieldReader() {
    // Without a desktop (Qt's offscreen and minimal platforms) there is no form to read.
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) {
        return std::make_unique<FieldReaderNone>(QStringLiteral("There is no desktop whose fields could be read."));
    }
#if defined(QUENLO_FIELDS_ATSPI)
    if (const std::optional<QString> unavailable = FieldReaderAtspi::Unavailable()) {
        return std::make_unique<FieldReaderNone>(*unavailable);
    }
    return std::make_unique<FieldReaderAtspi>();
#else
    return std::make_unique<FieldReaderNone>(
        QStringLiteral("This desktop offers the program no way to read a form's fields."));
#endif
}

} // namespace quenlo
