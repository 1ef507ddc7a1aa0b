#pragma once
// The command line and the output streams of the companion programs, the same on every system: the
// arguments in UTF-8, and standard output and error that pass their bytes through unchanged (no line-end
// translation), so a preview is byte for byte the same everywhere.

#include <string>
#include <vector>

namespace quenlo {

// The program's arguments, its name first, in UTF-8.
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// Makes stdout and stderr write bytes as they are; call before the first output.
void UseBinaryOutput();

} // namespace quenlo
