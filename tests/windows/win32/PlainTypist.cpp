// quenlo-plain-typist: the plainest SendInput typist, the yardstick of the typing bench. Types each line
// of CELLS_FILE (UTF-8) into the window with the focus, one SendInput call per character (a surrogate
// pair in one call) as Unicode input, each cell followed by Tab and a pause of PAUSE_MS.
//   quenlo-plain-typist.exe CELLS_FILE PAUSE_MS
// Exits 1 with a line on stdout when Windows takes fewer inputs than it was given.
#include <cstdio>
#include <string>
#include <vector>
#include <windows.h>

namespace {

std::wstring ReadCells(const wchar_t* path) {
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    std::string bytes(size_t(GetFileSize(file, nullptr)), '\0');
    DWORD done = 0;
    ReadFile(file, bytes.data(), DWORD(bytes.size()), &done, nullptr);
    CloseHandle(file);
    bytes.resize(done);
    const int n = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), int(bytes.size()), nullptr, 0);
    std::wstring text(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), int(bytes.size()), text.data(), n);
    return text;
}

INPUT Key(WORD vk, WORD scan, DWORD flags) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    in.ki.wScan = scan;
    in.ki.dwFlags = flags;
    return in;
}

bool Send(std::vector<INPUT> inputs) {
    if (SendInput(UINT(inputs.size()), inputs.data(), sizeof(INPUT)) == inputs.size())
        return true;
    std::printf("SendInput refused the input (error %lu)\n", GetLastError());
    return false;
}

bool TypeCell(const std::wstring& cell) {
    for (size_t i = 0; i < cell.size(); ++i) {
        std::vector<INPUT> inputs;
        const size_t units = IS_HIGH_SURROGATE(cell[i]) && i + 1 < cell.size() ? 2 : 1;
        for (size_t u = 0; u < units; ++u) {
            inputs.push_back(Key(0, WORD(cell[i + u]), KEYEVENTF_UNICODE));
            inputs.push_back(Key(0, WORD(cell[i + u]), KEYEVENTF_UNICODE | KEYEVENTF_KEYUP));
        }
        i += units - 1;
        if (!Send(inputs))
            return false;
    }
    const WORD tabScan = WORD(MapVirtualKeyW(VK_TAB, MAPVK_VK_TO_VSC));
    return Send({Key(VK_TAB, tabScan, 0), Key(VK_TAB, tabScan, KEYEVENTF_KEYUP)});
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3)
        return 2;
    const std::wstring text = ReadCells(argv[1]);
    const DWORD pauseMs = DWORD(_wtoi(argv[2]));
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos)
            end = text.size();
        if (!TypeCell(text.substr(start, end - start)))
            return 1;
        Sleep(pauseMs);
        start = end + 1;
    }
    return 0;
}
