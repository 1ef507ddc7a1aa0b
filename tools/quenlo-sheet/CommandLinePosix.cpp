#include "CommandLine.h"

namespace quenlo {

// The arguments are bytes, UTF-8 under any UTF-8 locale; they go on unchanged.
std::vector<std::string> Utf8Arguments(int argc, char** argv) {
    return {argv, argv + argc};
}

void UseBinaryOutput() {}

} // namespace quenlo
