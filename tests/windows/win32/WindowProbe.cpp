// quenlo-window-probe: what Windows itself says about a top-level window, for the Windows tests.
//   quenlo-window-probe.exe first TITLE [TIMEOUT_MS]   waits for the window to become visible and
//                                                      describes it as it was at that moment
//   quenlo-window-probe.exe now TITLE                  describes it as it is now
// Prints one line of JSON: found, topmost, owned, appWindow, toolWindow, taskbarButton, clientWidth,
// clientHeight, foreground (the foreground window's title). Exits 1 when no such window was found.
#include <cstdio>
#include <string>

// windows.h first: shellapi.h needs its declarations.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include "JsonText.h"

namespace {

std::wstring TitleOf(HWND window) {
    wchar_t title[512] = {};
    if (window)
        GetWindowTextW(window, title, 512);
    return title;
}

const char* Bool(bool value) {
    return value ? "true" : "false";
}

// The shell gives a visible top-level window a taskbar button unless it is owned or a tool window;
// WS_EX_APPWINDOW forces one.
void Describe(HWND window) {
    const LONG_PTR ex = GetWindowLongPtrW(window, GWL_EXSTYLE);
    const bool owned = GetWindow(window, GW_OWNER) != nullptr;
    const bool appWindow = (ex & WS_EX_APPWINDOW) != 0;
    const bool toolWindow = (ex & WS_EX_TOOLWINDOW) != 0;
    RECT client{};
    GetClientRect(window, &client);
    std::printf("{\"found\":true,\"topmost\":%s,\"owned\":%s,\"appWindow\":%s,\"toolWindow\":%s,"
                "\"taskbarButton\":%s,\"clientWidth\":%ld,\"clientHeight\":%ld,\"foreground\":%s}\n",
                Bool(ex & WS_EX_TOPMOST), Bool(owned), Bool(appWindow), Bool(toolWindow),
                Bool(IsWindowVisible(window) && (appWindow || (!owned && !toolWindow))), client.right - client.left,
                client.bottom - client.top, JsonString(Utf8(TitleOf(GetForegroundWindow()))).c_str());
}

HWND VisibleWindow(const wchar_t* title) {
    HWND window = FindWindowW(nullptr, title);
    return window && IsWindowVisible(window) ? window : nullptr;
}

} // namespace

int main() {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr || argc < 3) {
        std::fputs("usage: quenlo-window-probe first|now TITLE [TIMEOUT_MS]\n", stderr);
        return 2;
    }
    const std::wstring mode = argv[1];
    const wchar_t* title = argv[2];
    HWND window = VisibleWindow(title);
    if (mode == L"first") {
        const ULONGLONG timeout = argc > 3 ? ULONGLONG(_wtoi(argv[3])) : 30000;
        const ULONGLONG start = GetTickCount64();
        while (!window && GetTickCount64() - start < timeout) {
            Sleep(1);
            window = VisibleWindow(title);
        }
    }
    if (!window) {
        std::puts("{\"found\":false}");
        return 1;
    }
    Describe(window);
    return 0;
}
