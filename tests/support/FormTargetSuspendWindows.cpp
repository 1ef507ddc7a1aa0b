/*
 * Freezes and thaws the form's whole process through a pair of ntdll functions found by name at
 * run time, with one helper for both.
 */
#include "FormTargetClient.h"

#include <windows.h>

namespace quenlo::test {

namespace {

// NtSuspendProcess and NtResumeProcess: ntdll's, not declared in the SDK's headers.
using ProcessCall = LONG(NTAPI*)(HANDLE);

bool CallOnProcess(qint64 pid, const char* name) {
    const auto call =
        reinterpret_cast<ProcessCall>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), name)));
    HANDLE process = OpenProcess(PROCESS_SUSPEND_RESUME, FALSE, DWORD(pid));
    if (!call || !process)
        return false;
    // The call returns an NTSTATUS, which is negative for warnings and errors.
    const bool ok = call(process) >= 0;
    CloseHandle(process);
    return ok;
}

} // namespace

bool FormTargetClient::Suspend() {
    return CallOnProcess(Pid(), "NtSuspendProcess");
}

bool FormTargetClient::Resume() {
    return CallOnProcess(Pid(), "NtResumeProcess");
}

} // namespace quenlo::test
