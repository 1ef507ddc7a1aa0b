#!/usr/bin/env bash
# Runs a command inside a portal desktop (tools/with-portal-desktop.sh) as if no accessibility bus ran:
# its session bus is a filtering proxy that shows only the desktop portal, the shell and the input
# method, so org.a11y.Bus is neither running nor startable for it.
#   without-accessibility-bus.sh COMMAND [ARG...]
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: without-accessibility-bus.sh COMMAND [ARG...]" >&2; exit 2; }
command -v xdg-dbus-proxy >/dev/null || { echo "xdg-dbus-proxy is not installed (tools/install-deps.sh --test)" >&2; exit 1; }
[ -n "${XDG_RUNTIME_DIR:-}" ] && [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || { echo "needs a desktop session" >&2; exit 1; }

socket=$XDG_RUNTIME_DIR/no-a11y-bus.$$
xdg-dbus-proxy "$DBUS_SESSION_BUS_ADDRESS" "$socket" --filter \
    --talk=org.freedesktop.portal.Desktop --talk=org.gnome.Shell --see=org.freedesktop.IBus &
proxy=$!
trap 'set +e; kill "$proxy" 2>/dev/null; wait "$proxy" 2>/dev/null; rm -f "$socket"' EXIT
for _ in $(seq 100); do
    [ -S "$socket" ] && break
    kill -0 "$proxy" 2>/dev/null || { echo "xdg-dbus-proxy ended" >&2; exit 1; }
    sleep 0.1
done
[ -S "$socket" ] || { echo "xdg-dbus-proxy did not start" >&2; exit 1; }
env -u AT_SPI_BUS_ADDRESS DBUS_SESSION_BUS_ADDRESS="unix:path=$socket" "$@"
