#!/usr/bin/env bash
# Installs what building, running and testing the program needs on Debian 12 / Ubuntu.
set -euo pipefail
packages=(
    cmake g++ ninja-build pkg-config dpkg-dev
    qt6-base-dev qt6-base-dev-tools qt6-base-private-dev libgl-dev
    libzip-dev zlib1g-dev libexpat1-dev libdeflate-dev
    libx11-dev libx11-xcb-dev libxcb1-dev libxcb-xkb-dev libxtst-dev libxi-dev libxkbcommon-dev libxkbcommon-x11-dev
    libwayland-dev wayland-protocols qt6-wayland
    fonts-dejavu-core fonts-liberation
)
if [ "${1:-}" = "--test" ]; then
    packages+=(
        libgtest-dev libgmock-dev libbenchmark-dev
        xvfb xauth openbox x11-utils x11-xkb-utils xdotool wmctrl
        python3 python3-xlsxwriter unzip bc desktop-file-utils
        g++-mingw-w64-x86-64 g++-mingw-w64-x86-64-posix wine wine64
        sway libgtk-4-dev wtype
        dbus-daemon at-spi2-core
        locales lintian
        chromium firefox-esr
        mutter gnome-shell xdg-desktop-portal xdg-desktop-portal-gnome kwin-wayland xdg-desktop-portal-kde qtwayland5
        qt6-gtk-platformtheme xdg-dbus-proxy
        ibus ibus-gtk3 ibus-gtk4
        at-spi2-core python3-pyatspi gir1.2-atspi-2.0 python3-dbus python3-gi
    )
fi
if [ "${1:-}" = "--oracle" ]; then
    # tools/celltext-oracle.py: LibreOffice Calc without a desktop, and the test locales.
    packages+=(libreoffice-calc-nogui locales)
fi
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
if [ "${1:-}" = "--test" ] || [ "${1:-}" = "--oracle" ]; then
    # The regional settings the cell-text and end-to-end tests run under, as users have them.
    test_locales=(de_DE.UTF-8 fr_FR.UTF-8 de_CH.UTF-8 fr_CH.UTF-8 en_US.UTF-8)
    absent=()
    for l in "${test_locales[@]}"; do
        locale -a 2>/dev/null | grep -qix "${l/UTF-8/utf8}" || absent+=("$l")
    done
    if [ ${#absent[@]} -gt 0 ]; then
        for l in "${absent[@]}"; do
            grep -q "^$l UTF-8" /etc/locale.gen || echo "$l UTF-8" | $sudo tee -a /etc/locale.gen >/dev/null
        done
        # Debian reads /etc/locale.gen, Ubuntu the names given.
        $sudo locale-gen --keep-existing "${absent[@]}" >/dev/null
    fi
fi
