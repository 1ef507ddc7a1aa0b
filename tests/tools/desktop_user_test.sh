#!/usr/bin/env bash
# A desktop runner started by root from folders closed to the desktop's user (a checkout in root's home,
# in a mktemp -d folder) still runs its command as that user, reaching the command, its working directory
# and the files it names, and leaves the folders' modes as they were.
#   desktop_user_test.sh RUNNER [RUNNER-ARG...]
set -euo pipefail
[ "$(id -u)" -eq 0 ] || { echo "needs root: the runner starts the desktop as another user"; exit 77; }
top=$(mktemp -d)
trap 'rm -rf "$top"' EXIT
mkdir -p "$top/open/closed/work"
chmod 755 "$top/open"
chmod 700 "$top" "$top/open/closed"
echo "the named file" >"$top/open/closed/data.txt"
cat >"$top/open/closed/probe.sh" <<'PROBE'
#!/bin/sh
echo "user=$(id -un)"
echo "pwd=$(pwd)"
echo "data=$(cat "$1")"
PROBE
chmod 755 "$top/open/closed/probe.sh"
out=$(cd "$top/open/closed/work" && "$@" "$top/open/closed/probe.sh" "$top/open/closed/data.txt")
echo "$out"
fail() { echo "FAILED: $*" >&2; exit 1; }
grep -qx "user=${QUENLO_DESKTOP_USER:-quenlo-wayland}" <<<"$out" || fail "not run as the desktop's user"
grep -qx "pwd=$top/open/closed/work" <<<"$out" || fail "not run from its working directory"
grep -qx "data=the named file" <<<"$out" || fail "the named file was not read"
[ "$(stat -c %a "$top")" = 700 ] && [ "$(stat -c %a "$top/open/closed")" = 700 ] || fail "a folder's mode changed"
echo passed
