#!/usr/bin/env bash
# Runs a command inside its own GNOME or KDE Plasma Wayland desktop: a fresh headless gnome-shell or
# kwin_wayland --virtual, with its own runtime directory, session bus (and, for gnome-shell, a stand-in
# system bus), the desktop portal and its backend, and the accessibility bus; all stopped afterwards.
#   with-portal-desktop.sh gnome|kde COMMAND [ARG...]
# Run as root, the desktop and COMMAND run as the unprivileged user quenlo-wayland (QUENLO_DESKTOP_USER
# names another); where a folder above COMMAND, its directory or the files it names is closed to that
# user, COMMAND runs in a mount namespace that opens the way to them (tools/desktop-user.sh). The command sees
# WAYLAND_DISPLAY, DBUS_SESSION_BUS_ADDRESS, QUENLO_DESKTOP (gnome or kde), QUENLO_DESKTOP_LOG (the
# compositor's log, where KWin scripts print), QUENLO_DESKTOP_LAYOUT and the Qt and GTK settings for
# native Wayland clients. The keyboard layout is us (XKB_DEFAULT_LAYOUT names another).
set -euo pipefail
[ $# -gt 1 ] || { echo "usage: with-portal-desktop.sh gnome|kde COMMAND [ARG...]" >&2; exit 2; }
desktop=$1
shift
case "$desktop" in
gnome) command -v gnome-shell >/dev/null || { echo "gnome-shell is not installed (tools/install-deps.sh --test)" >&2; exit 1; } ;;
kde) command -v kwin_wayland >/dev/null || { echo "kwin_wayland is not installed (tools/install-deps.sh --test)" >&2; exit 1; } ;;
*) echo "with-portal-desktop.sh: unknown desktop \"$desktop\" (gnome or kde)" >&2; exit 2 ;;
esac
layout=${XKB_DEFAULT_LAYOUT:-us}

. "$(dirname "$0")/desktop-user.sh"
user=${QUENLO_DESKTOP_USER:-quenlo-wayland}
as_user=()
if [ "$(id -u)" -eq 0 ]; then
    desktop_user_create "$user"
    as_user=(setpriv --reuid="$user" --regid="$user" --init-groups --)
fi

workdir=$(mktemp -d -t "quenlo-$desktop.XXXXXX")
runtime=$workdir/runtime
pids=()
cmd_pid=""
cleanup() {
    set +e
    [ -n "$cmd_pid" ] && kill "$cmd_pid" 2>/dev/null && wait "$cmd_pid" 2>/dev/null
    # Last started, first stopped: the buses go last.
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null && wait "${pids[i]}" 2>/dev/null
    done
    # And what the buses started on demand (portals, the accessibility bus, GNOME's services): every
    # process still in this desktop's runtime directory.
    for _ in $(seq 50); do
        left=$(desktop_processes)
        [ -z "$left" ] && break
        kill $left 2>/dev/null
        sleep 0.1
    done
    rm -rf "$workdir"
}
desktop_processes() {
    local p
    for p in /proc/[0-9]*; do
        grep -qzx "XDG_RUNTIME_DIR=$runtime" "$p/environ" 2>/dev/null && echo "${p#/proc/}"
    done
}
trap cleanup EXIT
trap 'exit 143' TERM INT

home=$workdir/home
mkdir -p "$runtime" "$home/.config" "$workdir/tmp" "$workdir/bin"
touch "$workdir/desktop.log" "$workdir/consent.log"
chmod 700 "$runtime"

base_env=(
    HOME="$home" TMPDIR="$workdir/tmp" PATH="$PATH" LANG="${LANG:-C.UTF-8}" XDG_RUNTIME_DIR="$runtime"
    XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_SESSION_TYPE=wayland
    DBUS_SESSION_BUS_ADDRESS="unix:path=$runtime/bus" GSETTINGS_BACKEND=keyfile
)
display=wayland-quenlo
log=$workdir/desktop.log

# Starts a background process of the desktop as the user; its pid joins those stopped at the end.
start() {
    env -i "${base_env[@]}" "${as_user[@]}" "$@" >>"$log" 2>&1 &
    pids+=($!)
}

wait_for() { # WHAT TEST...: waits up to 15 s for TEST to succeed while the desktop lives
    local what=$1
    shift
    for _ in $(seq 150); do
        "$@" && return 0
        for pid in "${pids[@]}"; do
            kill -0 "$pid" 2>/dev/null || { cat "$log" >&2; echo "$what: a desktop process ended" >&2; exit 1; }
        done
        sleep 0.1
    done
    cat "$log" >&2
    echo "$what did not start" >&2
    exit 1
}

on_bus() { env -i "${base_env[@]}" "${as_user[@]}" "$@"; }
bus_has() { on_bus dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q 'boolean true'; }

if [ "$desktop" = gnome ]; then
    # A test-only shell extension: unsafe mode, so that tests can ask the shell (Eval) to focus a
    # window, and no overview at start-up, which would take the keyboard.
    ext=$home/.local/share/gnome-shell/extensions/quenlo-test@quenlo
    mkdir -p "$ext" "$home/.config/glib-2.0/settings"
    cat >"$ext/metadata.json" <<'EOF'
{"uuid": "quenlo-test@quenlo", "name": "quenlo test", "description": "Test desktop settings", "shell-version": ["43"]}
EOF
    cat >"$ext/extension.js" <<'EOF'
const Main = imports.ui.main;
function init() {}
function enable() {
    global.context.unsafe_mode = true;
    if (Main.layoutManager._startingUp)
        Main.layoutManager.connect('startup-complete', () => Main.overview.hide());
    else
        Main.overview.hide();
}
function disable() {}
EOF
    cat >"$home/.config/glib-2.0/settings/keyfile" <<EOF
[org/gnome/shell]
enabled-extensions=['quenlo-test@quenlo']
disable-extension-version-validation=true
welcome-dialog-last-shown-version='999'

[org/gnome/desktop/input-sources]
sources=[('xkb', '$layout')]

[org/gnome/desktop/interface]
toolkit-accessibility=true
EOF
fi
if [ "$desktop" = kde ]; then
    printf '[Layout]\nLayoutList=%s\nUse=true\n' "$layout" >"$home/.config/kxkbrc"
    # The installed binary carries a file capability that exec may refuse here; a plain copy runs.
    cp /usr/bin/kwin_wayland "$workdir/bin/kwin_wayland"
fi
# The helper runs as the user, who may not reach the checkout.
cp "$(dirname "$0")/../tests/support/portal_desktop.py" "$workdir/bin/portal_desktop.py"
[ ${#as_user[@]} -eq 0 ] || chown -R "$user:" "$workdir"

if [ "$desktop" = gnome ]; then
    # gnome-shell gives up where a seat exists but no system bus answers: give it a bus of its own.
    start dbus-daemon --session --nofork --nopidfile --address="unix:path=$workdir/system-bus"
    wait_for "the stand-in system bus" test -S "$workdir/system-bus"
    base_env+=(DBUS_SYSTEM_BUS_ADDRESS="unix:path=$workdir/system-bus")
fi
# What the bus starts on demand (the portal and its backend, the accessibility bus) runs in the desktop.
if [ "$desktop" = gnome ]; then
    desktop_env=(XDG_CURRENT_DESKTOP=GNOME)
else
    desktop_env=(XDG_CURRENT_DESKTOP=KDE KDE_SESSION_VERSION=5 QT_QPA_PLATFORM=wayland)
fi
start env "${desktop_env[@]}" WAYLAND_DISPLAY="$display" \
    dbus-daemon --session --nofork --nopidfile --address="unix:path=$runtime/bus"
wait_for "the session bus" test -S "$runtime/bus"
base_env+=("${desktop_env[@]}")
if [ "$desktop" = gnome ]; then
    start gnome-shell --headless --wayland --no-x11 --virtual-monitor 1280x1024 --wayland-display "$display"
    wait_for "gnome-shell" bus_has org.gnome.Shell
    wait_for "the portal backend" bus_has org.gnome.Mutter.RemoteDesktop
    # A GNOME desk types through IBus: gnome-shell starts ibus-daemon itself where no systemd user
    # instance starts it (as gnome-session does, with the same arguments).
    command -v ibus-daemon >/dev/null || { echo "ibus is not installed (tools/install-deps.sh --test)" >&2; exit 1; }
    wait_for "IBus" bus_has org.freedesktop.IBus
else
    start "$workdir/bin/kwin_wayland" --virtual --no-lockscreen --no-global-shortcuts --no-kactivities \
        --socket "$display" --width 1280 --height 1024
    wait_for "kwin_wayland" test -S "$runtime/$display"
    wait_for "KWin's scripting" bus_has org.kde.KWin
fi
base_env+=(WAYLAND_DISPLAY="$display")
# The portal and its backend start on demand, on the first call.
portal_version() {
    on_bus dbus-send --session --print-reply --dest=org.freedesktop.portal.Desktop /org/freedesktop/portal/desktop \
        org.freedesktop.DBus.Properties.Get string:org.freedesktop.portal.RemoteDesktop string:version >/dev/null 2>&1
}
wait_for "the desktop portal" portal_version
helper=$workdir/bin/portal_desktop.py
consent_log=$workdir/consent.log
if [ "$desktop" = gnome ]; then
    # A desk has a keyboard; a headless seat has none until a device sends a key. And a user who
    # answers GNOME's consent dialog, each answer a line in QUENLO_CONSENT_LOG.
    start /usr/bin/python3 "$helper" keyboard
    wait_for "the seat's keyboard" grep -q "keyboard ready" "$log"
    start /usr/bin/python3 "$helper" accept-consent "$consent_log"
fi

session_env=(
    QUENLO_DESKTOP="$desktop" QUENLO_DESKTOP_LOG="$log" QUENLO_CONSENT_LOG="$consent_log"
    QUENLO_DESKTOP_HELPER="$helper" QUENLO_DESKTOP_LAYOUT="$layout"
    QT_QPA_PLATFORM=wayland GDK_BACKEND=wayland GSK_RENDERER=cairo
)
desktop_caller_settings

command_line=("$@")
if [ ${#as_user[@]} -gt 0 ]; then
    desktop_user_command "$user" "$@"
    command_line=("${desktop_user_cmd[@]}")
    # The desktop's session bus and portal serve only the desktop's user.
    [ -z "$desktop_user_as_caller" ] || exit 1
fi

desktop_run_command "${base_env[@]}" "${session_env[@]}" -- "${command_line[@]}"
