# Shared by the desktop runners (with-sway.sh, with-portal-desktop.sh): a desktop started by root runs
# as an unprivileged user, and so does the command run in it, as a desktop's programs run as its user.
# Sourced; run as `desktop-user.sh open USER PATH... -- COMMAND...` it is the step inside the command's
# own mount namespace (see desktop_user_command).

# Creates USER once. Runners started side by side on a fresh machine must not create it at the same time.
desktop_user_create() { # USER
    mkdir -p /run/lock
    (
        flock 9
        id -u "$1" >/dev/null 2>&1 ||
            useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$1"
    ) 9>/run/lock/quenlo-sway-user.lock
}

# The paths COMMAND needs: itself, the working directory, every file its arguments name (a test program
# run through env, say) and the checkout these tools are in (test data, helpers).
desktop_user_paths() { # COMMAND [ARG...]
    local arg
    readlink -f "$(command -v "$1")"
    pwd -P
    for arg in "${@:2}"; do [ -e "$arg" ] && readlink -f "$arg"; done
    readlink -f "$(dirname "${BASH_SOURCE[0]}")/.."
}

# The first folder USER cannot pass on the way down to one of PATHS, if any.
desktop_user_closed_folder() { # USER PATH...
    setpriv --reuid="$1" --regid="$1" --init-groups -- sh -c '
        for path in "$@"; do
            folder="" rest=${path#/}
            while [ -n "$rest" ]; do
                part=${rest%%/*}
                case "$rest" in */*) rest=${rest#*/} ;; *) rest="" ;; esac
                folder="$folder/$part"
                if [ -d "$folder" ] && ! test -x "$folder"; then echo "$folder"; exit 0; fi
            done
            test -r "$path" || { echo "$path is not readable" >&2; exit 2; }
        done
        exit 1' sh "${@:2}" 2>/dev/null
}

# The command line that runs COMMAND as USER (setpriv). Where a folder on the way to what the command
# needs is closed to USER (a checkout in root's home, in a mktemp -d folder), the command runs in a
# mount namespace of its own in which each such folder is an empty tmpfs holding only the ways down to
# those paths; nothing on disk changes. Without mount namespaces it says so and runs COMMAND as the caller.
desktop_user_command() { # USER COMMAND [ARG...]: sets desktop_user_cmd (an array) and desktop_user_as_caller
    local user=$1 paths
    shift
    desktop_user_as_caller=""
    mapfile -t paths < <(desktop_user_paths "$@")
    if ! desktop_user_closed_folder "$user" "${paths[@]}" >/dev/null; then
        desktop_user_cmd=(setpriv --reuid="$user" --regid="$user" --init-groups -- "$@")
    elif unshare --mount --propagation private true 2>/dev/null; then
        desktop_user_cmd=(unshare --mount --propagation private -- bash "${BASH_SOURCE[0]}" open "$user"
            "${paths[@]}" -- "$@")
    else
        echo "$(basename "$0"): $(desktop_user_closed_folder "$user" "${paths[@]}") is closed to $user and" \
            "this machine gives no mount namespace to open it in; running $1 as $(id -un)" >&2
        desktop_user_cmd=("$@")
        desktop_user_as_caller=1
    fi
}

# Appends to the array session_env what the command takes from its caller: test and bench settings,
# the sanitizers' options.
desktop_caller_settings() {
    local var
    while IFS='=' read -r var _; do
        case "$var" in
        QUENLO_SWAY_USER | QUENLO_DESKTOP_USER) ;;
        QUENLO_* | GTEST_* | QT_LOGGING_RULES | WAYLAND_DEBUG | *SAN_OPTIONS | QT_WAYLAND_DISABLE_WINDOWDECORATION) session_env+=("$var=${!var}") ;;
        esac
    done < <(env)
}

# Runs COMMAND with only the given environment and exits with its status; cmd_pid names it meanwhile,
# for the runner's cleanup.
desktop_run_command() { # VAR=VALUE... -- COMMAND [ARG...]
    local vars=() rc
    while [ "$1" != -- ]; do
        vars+=("$1")
        shift
    done
    shift
    set +e
    env -i "${vars[@]}" "$@" &
    cmd_pid=$!
    wait "$cmd_pid"
    rc=$?
    cmd_pid=""
    exit $rc
}

# Inside the namespace: FOLDER becomes a tmpfs holding its children that lead to PATHS, bound back.
desktop_user_open_folder() { # FOLDER PATH...
    local folder=$1 stash child children=() path
    shift
    for path in "$@"; do
        case "$path" in
        "$folder") mapfile -t -O "${#children[@]}" children < <(ls -A "$folder") ;; # all of it is needed
        "$folder"/*) child=${path#"$folder"/} && children+=("${child%%/*}") ;;
        esac
    done
    mapfile -t children < <(printf '%s\n' "${children[@]}" | sort -u)
    stash=$(mktemp -d /run/quenlo-open.XXXXXX)
    for child in "${children[@]}"; do
        if [ -d "$folder/$child" ]; then mkdir "$stash/$child"; else touch "$stash/$child"; fi
        mount --rbind "$folder/$child" "$stash/$child"
    done
    mount -t tmpfs -o mode=755 quenlo-open "$folder"
    for child in "${children[@]}"; do
        if [ -d "$stash/$child" ]; then mkdir "$folder/$child"; else touch "$folder/$child"; fi
        mount --move "$stash/$child" "$folder/$child"
    done
    rm -rf "$stash"
}

if [ "${1:-}" = open ] && [ "${BASH_SOURCE[0]}" = "$0" ]; then
    set -euo pipefail
    user=$2
    shift 2
    paths=()
    while [ "$1" != -- ]; do
        paths+=("$1")
        shift
    done
    shift
    start=$(pwd -P)
    opened=" "
    while folder=$(desktop_user_closed_folder "$user" "${paths[@]}"); do
        case "$opened" in *" $folder "*) echo "desktop-user.sh: could not open $folder to $user" >&2 && exit 1 ;; esac
        desktop_user_open_folder "$folder" "${paths[@]}"
        opened+="$folder "
    done
    cd "$start" # through the opened folders
    exec setpriv --reuid="$user" --regid="$user" --init-groups -- "$@"
fi
