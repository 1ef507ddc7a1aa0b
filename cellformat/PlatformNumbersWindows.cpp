#include "cellformat/PlatformNumbers.h"

namespace quenlo {

std::optional<NumberSymbols> PlatformNumberSymbols(const std::string&) {
    return std::nullopt;
}

} // namespace quenlo
