#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs every test: the optimised build with all tests
# (desktop tests start their own X server), then the sanitizer build with the reader tests.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh --test
jobs=$(nproc)
cmake --preset testing
cmake --build --preset testing -j "$jobs"
ctest --preset testing -j "$jobs"
cmake --preset asan
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"
