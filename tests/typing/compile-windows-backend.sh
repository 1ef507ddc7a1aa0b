#!/usr/bin/env bash
# Compiles the Windows keystroke backend (which needs no Qt) with the MinGW cross compiler, warnings as
# errors, so that it keeps building where it cannot run. Exits 77 (skipped) when no cross compiler is
# installed (apt-get install g++-mingw-w64-x86-64).
#   compile-windows-backend.sh SOURCE_ROOT
set -euo pipefail
root=$1
cxx=$(command -v x86_64-w64-mingw32-g++-posix || command -v x86_64-w64-mingw32-g++ || true)
if [ -z "$cxx" ]; then
    echo "skipped: x86_64-w64-mingw32-g++ is not installed"
    exit 77
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$cxx" -std=c++20 -Wall -Wextra -Wpedantic -Werror -I"$root" -c "$root/typing/windows/KeyDriverWindows.cpp" \
    -o "$out/KeyDriverWindows.o"
echo "compiled typing/windows/KeyDriverWindows.cpp with $cxx"
