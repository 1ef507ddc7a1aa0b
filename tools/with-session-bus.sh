#!/usr/bin/env bash
# Runs a command with a session bus of its own, as a user's desktop session has one: programs on it find
# the accessibility bus (org.a11y.Bus, started on first use by at-spi2-core's launcher) the way they do
# at a desk. The bus, and with it the accessibility bus and registry it started, stop afterwards.
#   with-session-bus.sh COMMAND [ARG...]
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: with-session-bus.sh COMMAND [ARG...]" >&2; exit 2; }
command -v dbus-daemon >/dev/null || { echo "dbus-daemon is not installed (apt-get install dbus-daemon)" >&2; exit 1; }
[ -x /usr/libexec/at-spi-bus-launcher ] || { echo "at-spi2-core is not installed (apt-get install at-spi2-core)" >&2; exit 1; }

workdir=$(mktemp -d -t quenlo-bus.XXXXXX)
bus_pid=""
# What the bus started on demand (the accessibility bus, a document portal): every process whose session
# bus is this one, this script and the command aside.
bus_processes() {
    local p
    for p in /proc/[0-9]*; do
        [ "${p#/proc/}" = $$ ] && continue
        grep -qzx "DBUS_SESSION_BUS_ADDRESS=unix:path=$workdir/bus" "$p/environ" 2>/dev/null &&
            grep -qzx "DBUS_STARTER_BUS_TYPE=session" "$p/environ" 2>/dev/null && echo "${p#/proc/}"
    done
}
cleanup() {
    set +e
    [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null
    for _ in $(seq 50); do
        left=$(bus_processes)
        [ -z "$left" ] && break
        kill $left 2>/dev/null
        sleep 0.1
    done
    # A document portal mounts its file system in the runtime folder; a mount point is not removed.
    mountpoint -q "$workdir/runtime/doc" 2>/dev/null && fusermount3 -uz "$workdir/runtime/doc" 2>/dev/null
    rm -rf "$workdir"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

# The launcher puts the accessibility bus's socket into the runtime folder it sees: one of this bus's own,
# so that buses side by side never share one.
mkdir -m 700 "$workdir/runtime"
XDG_RUNTIME_DIR="$workdir/runtime" dbus-daemon --session --fork --address="unix:path=$workdir/bus" \
    --print-pid=3 3>"$workdir/pid" >/dev/null
bus_pid=$(cat "$workdir/pid")
export DBUS_SESSION_BUS_ADDRESS="unix:path=$workdir/bus"
# The accessibility bus is found through the session bus, not inherited from the caller.
unset AT_SPI_BUS_ADDRESS NO_AT_BRIDGE
set +e
"$@"
rc=$?
set -e
exit $rc
