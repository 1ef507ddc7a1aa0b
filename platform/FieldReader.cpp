#include "platform/FieldReader.h"

namespace quenlo {

std::unique_ptr<FieldReader> CreateFieldReader() {
    return std::make_unique<FieldReaderNone>(
        QStringLiteral("This desktop offers the program no way to read a form's fields."));
}

} // namespace quenlo
