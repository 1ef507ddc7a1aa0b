// quenlo-test-form: a plain Win32 form for the Windows tests to type into. One window, "Quenlo Test
// Form", with N single-line edit fields (six unless a count is given); Tab moves between them as in a
// dialog, and the first has the focus once the window is shown.
//   quenlo-test-form.exe STATE_FILE [FIELDS]
// While it runs it keeps STATE_FILE current, in UTF-8:
//   {"focus":F,"foreground":B,"firstInputMs":T1,"lastFocusMs":T2,"fields":["...",...]}
// F is the 1-based field that last had the focus (0: none yet), B whether the form is the foreground
// window, T1 and T2 the moments (ms on a monotonic clock) of the first change to a field and of the
// latest focus change, both taken as the messages arrive: the state file itself is written on a timer,
// which waits while keys are still queued. A file STATE_FILE.clear, when it appears, empties every field, puts the
// focus into field 1 and is deleted.
#include <string>
#include <vector>

// windows.h first: shellapi.h needs its declarations.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include "JsonText.h"

namespace {

constexpr UINT_PTR kTimer = 1;
constexpr int kFirstId = 100;

struct Form {
    HWND window = nullptr;
    std::vector<HWND> fields;
    int focus = 0;
    double firstInputMs = 0;
    double lastFocusMs = 0;
    std::wstring statePath;
    std::string written;
};

Form form;

std::wstring FieldText(HWND field) {
    std::wstring text(size_t(GetWindowTextLengthW(field)) + 1, L'\0');
    text.resize(size_t(GetWindowTextW(field, text.data(), int(text.size()))));
    return text;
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
                        ",\"lastFocusMs\":" + std::to_string(form.lastFocusMs) + ",\"fields\":[";
    for (size_t i = 0; i < form.fields.size(); ++i) {
        if (i > 0)
            state += ',';
        state += JsonString(Utf8(FieldText(form.fields[i])));
    }
    return state + "]}\n";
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

void ClearIfAsked() {
    const std::wstring request = form.statePath + L".clear";
    if (GetFileAttributesW(request.c_str()) == INVALID_FILE_ATTRIBUTES)
        return;
    for (HWND field : form.fields)
        SetWindowTextW(field, L"");
    SetFocus(form.fields.front());
    form.firstInputMs = 0;
    DeleteFileW(request.c_str());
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
        ClearIfAsked();
        WriteState();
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
    for (int i = 0; i < fieldCount; ++i)
        form.fields.push_back(CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"",
                                              WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, 10, 8 + 36 * i, 400,
                                              28, form.window, HMENU(INT_PTR(kFirstId + i)), instance, nullptr));
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int show) {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr || argc < 2)
        return 2;
    form.statePath = argv[1];
    const int fieldCount = argc > 2 ? _wtoi(argv[2]) : 6;
    LocalFree(argv);
    if (fieldCount < 1)
        return 2;

    CreateForm(fieldCount);
    ShowWindow(form.window, show == SW_HIDE ? SW_SHOWNORMAL : show);
    SetForegroundWindow(form.window);
    SetFocus(form.fields.front());
    SetTimer(form.window, kTimer, 20, nullptr);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (!IsDialogMessageW(form.window, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return 0;
}
