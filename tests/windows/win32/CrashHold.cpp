// quenlo-crash-hold: stands in for the debugger that Wine starts for a program that crashed (the
// AeDebug entry of the tests' prefixes). The crashed program waits until this ends, so the test can
// take the backtraces of its threads with winedbg; winedbg itself, started so for a windowed program,
// writes its report where no test can read it. Ends after two minutes, or when the test ends the prefix.
#include <windows.h>

int main() {
    Sleep(120000);
    return 0;
}
