#!/usr/bin/env bash
# Runs a command inside its own Wayland desktop: a fresh headless sway (no outputs of the machine, no
# input devices, no bar, no idle daemon, no XWayland) with its own runtime directory, stopped again
# afterwards. Each call gets its own sway, so tests can run side by side.
#   with-sway.sh COMMAND [ARG...]
# sway refuses to run as root: run as root, this creates (once) the unprivileged user quenlo-wayland
# (QUENLO_SWAY_USER names another) and runs sway and COMMAND as that user; where a folder above
# COMMAND, its directory or the files it names is closed to that user, COMMAND runs in a mount namespace
# that opens the way to them (tools/desktop-user.sh). The command sees WAYLAND_DISPLAY, SWAYSOCK and the Qt and GTK settings
# for native Wayland clients; XKB_DEFAULT_* chooses the keyboard layout sway gives its keyboards.
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: with-sway.sh COMMAND [ARG...]" >&2; exit 2; }
command -v sway >/dev/null || { echo "sway is not installed (apt-get install sway)" >&2; exit 1; }

. "$(dirname "$0")/desktop-user.sh"
user=${QUENLO_SWAY_USER:-quenlo-wayland}
as_user=()
if [ "$(id -u)" -eq 0 ]; then
    desktop_user_create "$user"
    as_user=(setpriv --reuid="$user" --regid="$user" --init-groups --)
fi

workdir=$(mktemp -d -t quenlo-sway.XXXXXX)
sway_pid=""
cmd_pid=""
cleanup() {
    set +e # a killed process's status must not end the cleanup before the rest is stopped
    [ -n "$cmd_pid" ] && kill "$cmd_pid" 2>/dev/null && wait "$cmd_pid" 2>/dev/null
    [ -n "$sway_pid" ] && kill "$sway_pid" 2>/dev/null && wait "$sway_pid" 2>/dev/null
    rm -rf "$workdir"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

mkdir -p "$workdir/runtime" "$workdir/home" "$workdir/tmp"
chmod 700 "$workdir/runtime"
[ ${#as_user[@]} -eq 0 ] || chown -R "$user:" "$workdir"

cat >"$workdir/config" <<'EOF'
# A bare desktop for tests: one headless output, no bar, no idle daemon, no XWayland.
xwayland disable
output * resolution 1280x1024 position 0,0
default_border normal
# sway's default, as on a user's desktop: a window asking for activation (xdg_activation_v1) is only
# marked urgent. The focus moves only where a test moves it.
focus_on_window_activation urgent
EOF

base_env=(
    HOME="$workdir/home" TMPDIR="$workdir/tmp" PATH="$PATH" LANG="${LANG:-C.UTF-8}"
    XDG_RUNTIME_DIR="$workdir/runtime"
)
for var in XKB_DEFAULT_RULES XKB_DEFAULT_MODEL XKB_DEFAULT_LAYOUT XKB_DEFAULT_VARIANT XKB_DEFAULT_OPTIONS; do
    [ -n "${!var:-}" ] && base_env+=("$var=${!var}")
done

env -i "${base_env[@]}" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    "${as_user[@]}" sway --config "$workdir/config" >"$workdir/sway.log" 2>&1 &
sway_pid=$!
socket=""
for _ in $(seq 150); do
    socket=$(find "$workdir/runtime" -maxdepth 1 -name 'sway-ipc.*.sock' -print -quit)
    [ -n "$socket" ] && [ -S "$workdir/runtime/wayland-1" ] && break
    kill -0 "$sway_pid" 2>/dev/null || { cat "$workdir/sway.log" >&2; exit 1; }
    sleep 0.1
done
[ -n "$socket" ] || { cat "$workdir/sway.log" >&2; echo "sway did not start" >&2; exit 1; }

session_env=(
    WAYLAND_DISPLAY="$workdir/runtime/wayland-1" SWAYSOCK="$socket"
    XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=sway
    QT_QPA_PLATFORM=wayland GDK_BACKEND=wayland GSK_RENDERER=cairo NO_AT_BRIDGE=1
)
desktop_caller_settings

command_line=("$@")
if [ ${#as_user[@]} -gt 0 ]; then
    desktop_user_command "$user" "$@"
    command_line=("${desktop_user_cmd[@]}")
    if [ -n "$desktop_user_as_caller" ]; then
        mkdir -p "$workdir/caller-runtime"
        chmod 700 "$workdir/caller-runtime"
        base_env=("${base_env[@]/#XDG_RUNTIME_DIR=*/XDG_RUNTIME_DIR=$workdir/caller-runtime}")
    fi
fi

desktop_run_command "${base_env[@]}" "${session_env[@]}" -- "${command_line[@]}"
