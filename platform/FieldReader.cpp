#include "platform/FieldReader.h"

#if defined(QUENLO_FIELDREADER_WINDOWS)
#include "platform/FieldReaderWindows.h"
#endif

#include <QGuiApplication>

namespace quenlo {

namespace {

enum class Backend { Windows, None };

Backend PickBackend() {
#if defined(QUENLO_FIELDREADER_WINDOWS)
    if (QGuiApplication::platformName() == QLatin1String("windows")) {
        return Backend::Windows;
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
    default:
        break;
    }
    return std::make_unique<FieldReaderNone>(
        QStringLiteral("This desktop offers the program no way to read a form's fields."));
}

} // namespace quenlo
