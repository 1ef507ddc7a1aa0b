#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs every test: the optimised build with all tests
# (desktop tests start their own X server), then the AddressSanitizer + UBSan build with every test that
# runs code of this build, then the ThreadSanitizer build with the typing, app, desktop and reader tests.
# A failing stage does not keep the later ones from running; any failure fails the script at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh --test
jobs=$(nproc)
cmake --preset testing
cmake --build --preset testing -j "$jobs"
failed=()
ctest --preset testing -j "$jobs" || failed+=(testing)

# A sanitizer report from a program that a test starts (the tool, the forms, quenlo-sheet) need not fail
# that test: the log of every test's output is searched as well.
sanitizer_stage() {
    local preset=$1 rc=0
    cmake --preset "$preset" || return 1
    cmake --build --preset "$preset" -j "$jobs" || return 1
    ctest --preset "$preset" -j "$jobs" || rc=1
    local log=build/$preset/Testing/Temporary/LastTest.log
    if grep -E -q '^(==[0-9]+==ERROR: |WARNING: ThreadSanitizer: |SUMMARY: UndefinedBehaviorSanitizer)|runtime error: ' "$log"; then
        grep -E -n -A12 '^(==[0-9]+==ERROR: |WARNING: ThreadSanitizer: )|runtime error: ' "$log" | head -200 >&2
        echo "run-tests: sanitizer reports in the $preset run (all of them in $log)" >&2
        rc=1
    fi
    return $rc
}
sanitizer_stage asan || failed+=(asan)
sanitizer_stage tsan || failed+=(tsan)
[ ${#failed[@]} -eq 0 ] || { echo "run-tests: failed: ${failed[*]}" >&2; exit 1; }
