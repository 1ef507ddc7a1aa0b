#!/usr/bin/env bash
# Runs a command inside its own X desktop: a fresh Xvfb server and the openbox window manager,
# both stopped again afterwards. Each call gets its own display, so desktop tests can run side by side
# and a keymap change in one never leaks into another.
#   with-desktop.sh COMMAND [ARG...]
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: with-desktop.sh COMMAND [ARG...]" >&2; exit 2; }
command -v Xvfb >/dev/null || { echo "Xvfb is not installed (apt-get install xvfb)" >&2; exit 1; }
command -v openbox >/dev/null || { echo "openbox is not installed (apt-get install openbox)" >&2; exit 1; }

workdir=$(mktemp -d)
xvfb_pid=""
wm_pid=""
cleanup() {
    set +e # a killed process's status must not end the cleanup before the rest is stopped
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$workdir"
}
trap cleanup EXIT

# -displayfd makes Xvfb pick a free display and tell us its number once it accepts connections.
exec 3>"$workdir/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset >"$workdir/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do
    [ -s "$workdir/display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || { cat "$workdir/xvfb.log" >&2; exit 1; }
    sleep 0.1
done
[ -s "$workdir/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$workdir/display")"

# openbox runs its --startup command once it has taken over the screen and manages windows. Its
# _NET_SUPPORTING_WM_CHECK comes earlier: a window mapped in between may not be shown for seconds.
HOME="$workdir" openbox --sm-disable --startup "touch '$workdir/wm-ready'" >"$workdir/openbox.log" 2>&1 &
wm_pid=$!
for _ in $(seq 100); do
    [ -e "$workdir/wm-ready" ] && break
    kill -0 "$wm_pid" 2>/dev/null || { cat "$workdir/openbox.log" >&2; exit 1; }
    sleep 0.1
done
[ -e "$workdir/wm-ready" ] || { cat "$workdir/openbox.log" >&2; echo "openbox did not start" >&2; exit 1; }

# The command's temporary files go with the desktop (programs that are killed leave theirs).
mkdir "$workdir/tmp"
export TMPDIR="$workdir/tmp"
set +e
"$@"
rc=$?
set -e
exit $rc
