#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs every test: the optimised build with all tests
# (desktop tests start their own X server), then the AddressSanitizer + UBSan build with every test that
# runs code of this build, then the ThreadSanitizer build with the typing, app, desktop and reader tests.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh --test
jobs=$(nproc)
cmake --preset testing
cmake --build --preset testing -j "$jobs"
ctest --preset testing -j "$jobs"

# A sanitizer report from a program that a test starts (the tool, the forms, quenlo-sheet) need not fail
# that test: the log of every test's output is searched as well.
sanitizer_stage() {
    local preset=$1
    cmake --preset "$preset"
    cmake --build --preset "$preset" -j "$jobs"
    ctest --preset "$preset" -j "$jobs"
    local log=build/$preset/Testing/Temporary/LastTest.log
    if grep -E -q '^(==[0-9]+==ERROR: |WARNING: ThreadSanitizer: |SUMMARY: UndefinedBehaviorSanitizer)|runtime error: ' "$log"; then
        grep -E -n -A12 '^(==[0-9]+==ERROR: |WARNING: ThreadSanitizer: )|runtime error: ' "$log" | head -200 >&2
        echo "run-tests: sanitizer reports in the $preset run (all of them in $log)" >&2
        return 1
    fi
}
sanitizer_stage asan
sanitizer_stage tsan
