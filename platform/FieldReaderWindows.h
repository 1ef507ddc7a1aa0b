#pragma once
// Reading the focused field on Windows. UI Automation first: the focused element's IsPassword, then its
// Value pattern, else its Text pattern's document range. Where UI Automation has no answer, the focused
// window as MSAA shows it (a password state, then its value), and for a classic Edit control its
// ES_PASSWORD style and then its text by WM_GETTEXT, as UI Automation's own proxy for Edit reads it.
//
// Every call into another program runs on a thread of the reader's own, in the multithreaded COM
// apartment: the window's thread (an apartment of Qt's) makes no COM call and waits at most the timeout
// given, however long a hung program keeps the reader's thread. Line breaks are read as "\n".

#include "platform/FieldReader.h"
#include "platform/UiaClientWindows.h"

#include <functional>
#include <memory>
#include <oleacc.h>
#include <string>

namespace quenlo {

// How the reader reaches Windows' accessibility; each is called on the reader's thread. Windows' own
// unless a test stands in.
struct WindowsAccessibility {
    // A UI Automation client, or the failure.
    std::function<HRESULT(uia::Automation** automation)> createAutomation;
    // The window with the keyboard focus; null when there is none.
    std::function<HWND()> focusedWindow;
};
WindowsAccessibility RealWindowsAccessibility();

// The longest that UI Automation waits for another program to answer, and the longest that a message
// sent to a classic control waits.
inline constexpr DWORD kUiaConnectionTimeoutMs = 1000;
inline constexpr DWORD kUiaTransactionTimeoutMs = 2000;
inline constexpr UINT kMessageTimeoutMs = 1000;

class FieldReaderWindows : public FieldReader {
public:
    explicit FieldReaderWindows(WindowsAccessibility access = RealWindowsAccessibility());
    ~FieldReaderWindows() override;

    void BeginRun() override;
    void EndRun() override;
    FieldReading ReadFocused(std::chrono::milliseconds timeout) override;

private:
    struct Worker;
    static void Serve(const std::shared_ptr<Worker>& worker, WindowsAccessibility access);
    void Stop();

    WindowsAccessibility access_;
    std::shared_ptr<Worker> worker_;
};

} // namespace quenlo
