#include "CommandLine.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>

// windows.h first: shellapi.h needs its declarations.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

namespace quenlo {

namespace {

std::string Utf8(const wchar_t* text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1)
        return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    out.pop_back(); // the terminating NUL
    return out;
}

UINT savedConsoleCodePage = 0;

void RestoreConsoleCodePage() {
    SetConsoleOutputCP(savedConsoleCodePage);
}

} // namespace

// argv holds the arguments in the ANSI code page, which loses every character outside it; the wide
// command line keeps them all.
std::vector<std::string> Utf8Arguments(int argc, char** argv) {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr)
        return {argv, argv + argc};
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i)
        arguments.push_back(Utf8(wide[i]));
    LocalFree(wide);
    return arguments;
}

// Text mode would write "\r\n" for every "\n". A console shows the UTF-8 bytes as UTF-8 while the
// program runs; its previous code page is put back at exit.
void UseBinaryOutput() {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    savedConsoleCodePage = GetConsoleOutputCP();
    if (savedConsoleCodePage != 0 && savedConsoleCodePage != CP_UTF8 && SetConsoleOutputCP(CP_UTF8))
        std::atexit(RestoreConsoleCodePage);
}

} // namespace quenlo
