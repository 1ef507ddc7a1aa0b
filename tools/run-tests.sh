#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs every test: the optimised build with all tests
# (desktop tests start their own X server), then the sanitizer build with the reader tests. Builds stop
# at the first error; test stages all run, and any failure fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh --test
jobs=$(nproc)
cmake --preset testing
cmake --build --preset testing -j "$jobs"
# A failing test stage does not stop the later ones; the script fails at the end.
failed=()
ctest --preset testing -j "$jobs" || failed+=(testing)
cmake --preset asan
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs" || failed+=(asan)
[ ${#failed[@]} -eq 0 ] || { echo "run-tests: tests failed in: ${failed[*]}" >&2; exit 1; }
