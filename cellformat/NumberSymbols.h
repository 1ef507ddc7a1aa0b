#pragma once
// The characters a locale writes numbers with. A format code always says "." and ","; the reader of the
// cell sees these in their place.

#include <string>

namespace quenlo {

struct NumberSymbols {
    std::string decimal = "."; // UTF-8; Windows lets the user choose up to three characters
    std::string group = ",";   // may be empty (no grouping character) or a no-break space

    bool operator==(const NumberSymbols&) const = default;
};

} // namespace quenlo
