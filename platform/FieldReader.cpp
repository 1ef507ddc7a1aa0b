#include "platform/FieldReader.h"

#if defined(QUENLO_FIELDREADER_WINDOWS)
#include "platform/FieldReaderWindows.h"
#endif
#if defined(QUENLO_FIELDS_ATSPI)
#include "platform/FieldReaderAtspi.h"
#endif

#include <QGuiApplication>

namespace quenlo {

namespace {

enum class Backend { Windows, Atspi, None };

Backend PickBackend() {
    const QString platform = QGuiApplication::platformName();
#if defined(QUENLO_FIELDREADER_WINDOWS)
    if (platform == QLatin1String("windows")) {
        return Backend::Windows;
    }
#endif
#if defined(QUENLO_FIELDS_ATSPI)
    // Without a desktop (Qt's offscreen and minimal platforms) there is no form to read.
    if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal")) {
        return Backend::Atspi;
    }
#endif
    return Backend::None;
}

} // namespace

std::unique_ptr<FieldReader> CreateFieldReader() {
    switch (PickBackend()) {
#if defined(QUENLO_FIELDREADER_WINDOWS)
    case Backend::Windows:
        return std::make_unique<FieldReaderWindows>();
#endif
#if defined(QUENLO_FIELDS_ATSPI)
    case Backend::Atspi:
        if (const std::optional<QString> unavailable = FieldReaderAtspi::Unavailable()) {
            return std::make_unique<FieldReaderNone>(*unavailable);
        }
        return std::make_unique<FieldReaderAtspi>();
#endif
    default:
        break;
    }
    return std::make_unique<FieldReaderNone>(
        QStringLiteral("This desktop offers the program no way to read a form's fields."));
}

} // namespace quenlo
