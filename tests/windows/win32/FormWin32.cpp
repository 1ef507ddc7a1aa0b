// quenlo-test-form: a plain Win32 form for the Windows tests to type into. One window, "Quenlo Test
// Form", with N edit fields (six unless a count is given); Tab moves to the next field as in a dialog,
// Return types a line break (reported as "\n"), and the first field has the focus once the window is shown.
//   quenlo-test-form.exe STATE_FILE [FIELDS]
//   quenlo-test-form.exe [--password FIELD]
// Without a state file it has six fields, FIELD (1-based) a single-line password field, and speaks the protocol of the
// tests' form target (tests/support/FormTarget.cpp) on its standard input and output: "ready <window>" once it is the
// foreground window with field 1 focused, then one reply a command: "dump" ({"focus":F,"fields":[...]}, F the field
// with the focus now, 0 for none), "clear" (every field emptied, the form brought to the foreground with field 1
// focused; "ok"), "quit". Otherwise it keeps STATE_FILE current, in UTF-8:
//   {"focus":F,"foreground":B,"firstInputMs":T1,"lastFocusMs":T2,"fields":["...",...]}
// F is the 1-based field that last had the focus (0: none yet), B whether the form is the foreground
// window, T1 and T2 the moments (ms on a monotonic clock) of the first change to a field and of the
// latest focus change, both taken as the messages arrive: the state file itself is written on a timer,
// which waits while keys are still queued. A file STATE_FILE.clear, when it appears, empties every field, puts the
// focus into field 1 and is deleted.
#include <string>
#include <thread>
#include <vector>

// windows.h first: shellapi.h needs its declarations.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include "JsonText.h"

namespace {

constexpr UINT_PTR kTimer = 1;
constexpr UINT kCommand = WM_APP + 1; // lParam: the command line, a const std::string*
constexpr int kFirstId = 100;

struct Form {
    HWND window = nullptr;
    std::vector<HWND> fields;
    int focus = 0;
    double firstInputMs = 0;
    double lastFocusMs = 0;
    std::wstring statePath; // empty: the protocol on stdin and stdout
    std::string written;
    bool announced = false;
    int passwordField = 0; // 1-based; 0: none
};

Form form;

// The field's text with its line breaks as "\n" (an edit control keeps "\r\n").
std::wstring FieldText(HWND field) {
    std::wstring text(size_t(GetWindowTextLengthW(field)) + 1, L'\0');
    text.resize(size_t(GetWindowTextW(field, text.data(), int(text.size()))));
    std::wstring out;
    for (wchar_t c : text) {
        if (c != L'\r')
            out += c;
    }
    return out;
}

std::string FieldTexts() {
    std::string texts = "[";
    for (size_t i = 0; i < form.fields.size(); ++i) {
        if (i > 0)
            texts += ',';
        texts += JsonString(Utf8(FieldText(form.fields[i])));
    }
    return texts + "]";
}

double NowMs() {
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return double(now.QuadPart) * 1000.0 / double(frequency.QuadPart);
}

std::string State() {
    std::string state = "{\"focus\":" + std::to_string(form.focus) +
                        ",\"foreground\":" + (GetForegroundWindow() == form.window ? "true" : "false") +
                        ",\"firstInputMs\":" + std::to_string(form.firstInputMs) +
                        ",\"lastFocusMs\":" + std::to_string(form.lastFocusMs) + ",\"fields\":";
    return state + FieldTexts() + "}\n";
}

// Written beside the target and moved over it, so a reader never sees half a state.
void WriteState() {
    const std::string state = State();
    if (state == form.written)
        return;
    const std::wstring temporary = form.statePath + L".tmp";
    HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD done = 0;
    const bool ok = WriteFile(file, state.data(), DWORD(state.size()), &done, nullptr) && done == state.size();
    CloseHandle(file);
    if (ok && MoveFileExW(temporary.c_str(), form.statePath.c_str(), MOVEFILE_REPLACE_EXISTING))
        form.written = state;
}

void Clear() {
    for (HWND field : form.fields)
        SetWindowTextW(field, L"");
    SetFocus(form.fields.front());
    form.firstInputMs = 0;
}

void ClearIfAsked() {
    const std::wstring request = form.statePath + L".clear";
    if (GetFileAttributesW(request.c_str()) == INVALID_FILE_ATTRIBUTES)
        return;
    Clear();
    DeleteFileW(request.c_str());
}

// ---- the protocol on stdin and stdout ----

void Print(const std::string& line) {
    const std::string out = line + "\n";
    DWORD done = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), out.data(), DWORD(out.size()), &done, nullptr);
}

int FocusedField() {
    const HWND focus = GetFocus();
    for (size_t i = 0; i < form.fields.size(); ++i) {
        if (form.fields[i] == focus)
            return int(i) + 1;
    }
    return 0;
}

void Command(const std::string& line) {
    if (line == "dump") {
        Print("{\"focus\":" + std::to_string(FocusedField()) + ",\"fields\":" + FieldTexts() + "}");
    } else if (line == "clear") {
        Clear();
        SetForegroundWindow(form.window);
        SetFocus(form.fields.front());
        Print("ok");
    } else if (line == "quit") {
        PostMessageW(form.window, WM_CLOSE, 0, 0);
    } else {
        Print("error unknown command " + line);
    }
}

// Says "ready" once the form is the foreground window with field 1 focused; until then asks for both.
void AnnounceWhenFocused() {
    if (form.announced)
        return;
    if (GetForegroundWindow() == form.window && GetFocus() == form.fields.front()) {
        form.announced = true;
        Print("ready " + std::to_string(reinterpret_cast<UINT_PTR>(form.window)));
        return;
    }
    SetForegroundWindow(form.window);
    SetFocus(form.fields.front());
}

// Reads commands on a thread of its own and hands each to the window's thread; the end of the input
// closes the form.
void ReadCommands() {
    std::string pending;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) && got > 0) {
        pending.append(buffer, got);
        for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
            std::string line = pending.substr(0, nl);
            while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
                line.pop_back();
            pending.erase(0, nl + 1);
            SendMessageW(form.window, kCommand, 0, reinterpret_cast<LPARAM>(&line));
        }
    }
    PostMessageW(form.window, WM_CLOSE, 0, 0);
}

LRESULT CALLBACK FormProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        if (HIWORD(wParam) == EN_SETFOCUS) {
            form.focus = LOWORD(wParam) - kFirstId + 1;
            form.lastFocusMs = NowMs();
        } else if (HIWORD(wParam) == EN_CHANGE && form.firstInputMs == 0) {
            form.firstInputMs = NowMs();
        }
        return 0;
    case WM_ACTIVATE:
        // Back to the field that had the focus, as a dialog does.
        if (LOWORD(wParam) != WA_INACTIVE && form.focus > 0) {
            SetFocus(form.fields[size_t(form.focus - 1)]);
            return 0;
        }
        break;
    case WM_TIMER:
        if (form.statePath.empty()) {
            AnnounceWhenFocused();
        } else {
            ClearIfAsked();
            WriteState();
        }
        return 0;
    case kCommand:
        Command(*reinterpret_cast<const std::string*>(lParam));
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void CreateForm(int fieldCount) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = FormProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // IDC_ARROW
    windowClass.hbrBackground = HBRUSH(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = L"QuenloTestForm";
    RegisterClassW(&windowClass);
    form.window = CreateWindowExW(0, windowClass.lpszClassName, L"Quenlo Test Form", WS_OVERLAPPEDWINDOW, 300, 100, 440,
                                  60 + 36 * fieldCount, nullptr, nullptr, instance, nullptr);
    for (int i = 0; i < fieldCount; ++i) {
        // An edit control takes ES_PASSWORD only on a single line.
        const DWORD kind =
            i + 1 == form.passwordField ? ES_PASSWORD | ES_AUTOHSCROLL : ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL;
        form.fields.push_back(CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | kind,
                                              10, 8 + 36 * i, 400, 28, form.window, HMENU(INT_PTR(kFirstId + i)),
                                              instance, nullptr));
    }
}

// Tab moves to the next field (Shift+Tab to the one before), as in a dialog: a multi-line edit field
// would take it as a character.
bool MovedByTab(const MSG& message) {
    if (message.message != WM_KEYDOWN || message.wParam != VK_TAB)
        return false;
    const int focused = FocusedField();
    if (focused == 0)
        return false;
    const int count = int(form.fields.size());
    const int step = GetKeyState(VK_SHIFT) < 0 ? count - 1 : 1;
    SetFocus(form.fields[size_t((focused - 1 + step) % count)]);
    return true;
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int show) {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr)
        return 2;
    int fieldCount = 6;
    if (argc > 2 && std::wstring(argv[1]) == L"--password") {
        form.passwordField = _wtoi(argv[2]);
    } else if (argc > 1) {
        form.statePath = argv[1];
        fieldCount = argc > 2 ? _wtoi(argv[2]) : 6;
    }
    LocalFree(argv);
    if (fieldCount < 1)
        return 2;

    CreateForm(fieldCount);
    ShowWindow(form.window, show == SW_HIDE ? SW_SHOWNORMAL : show);
    SetForegroundWindow(form.window);
    SetFocus(form.fields.front());
    SetTimer(form.window, kTimer, 20, nullptr);
    if (form.statePath.empty())
        std::thread(ReadCommands).detach();

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (MovedByTab(message))
            continue;
        if (!IsDialogMessageW(form.window, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return 0;
}
