#!/usr/bin/env bash
# Makes the Debian package of a configured and built tree with cpack and checks it: the two programs,
# the desktop entry, the theme icon and the sample workbook are in it, dpkg-shlibdeps filled in the
# library dependencies, the entry passes desktop-file-validate, and the packaged quenlo-sheet reads the
# packaged sample, and lintian finds nothing to say about its copyright file.
#   check-deb.sh CPACK BUILD_DIR OUT_DIR
set -euo pipefail
cpack=$1 build=$2 out=$3
rm -rf "$out"
mkdir -p "$out"
"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 || {
    cat "$out/cpack.log"
    exit 1
}
debs=("$out"/quenlo_*.deb)
[ -f "${debs[0]}" ] || { echo "cpack made no quenlo_*.deb in $out"; exit 1; }
deb=${debs[0]}
echo "package: $deb"

fail=0
contents=$(dpkg-deb -c "$deb")
echo "$contents"
for file in ./usr/bin/quenlo ./usr/bin/quenlo-sheet ./usr/share/applications/quenlo.desktop \
    ./usr/share/icons/hicolor/48x48/apps/quenlo.png ./usr/share/doc/quenlo/examples/contacts.xlsx; do
    if ! awk '{print $6}' <<<"$contents" | grep -qxF "$file"; then
        echo "missing from the package: $file"
        fail=1
    fi
done

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for library in libqt6widgets6 libqt6gui6 libqt6core6 libzip4 libxtst6 libxkbcommon-x11-0 libc6; do
    if ! grep -qE "(^|, )$library( |,|$)" <<<"$depends"; then
        echo "dpkg-shlibdeps did not add $library to Depends"
        fail=1
    fi
done
# Qt's Wayland plugin is loaded at run time, so only Recommends can bring it.
grep -qE "(^|, )qt6-wayland( |,|$)" <<<"$(dpkg-deb -f "$deb" Recommends)" || {
    echo "Recommends lacks qt6-wayland"
    fail=1
}
for field in Package Version Maintainer Section Description; do
    [ -n "$(dpkg-deb -f "$deb" "$field")" ] || { echo "control field $field is empty"; fail=1; }
done

root="$out/root"
dpkg-deb -x "$deb" "$root"
if command -v desktop-file-validate >/dev/null; then
    # its hints count too: one is that an entry in two main categories shows twice in menus
    if ! notes=$(desktop-file-validate "$root/usr/share/applications/quenlo.desktop" 2>&1) || [ -n "$notes" ]; then
        echo "$notes"
        fail=1
    fi
fi
# a PNG's width and height stand in bytes 16 to 23, in its IHDR chunk
if [ "$(od -An -tx1 -j16 -N8 "$root/usr/share/icons/hicolor/48x48/apps/quenlo.png" | tr -d ' \n')" != 0000003000000030 ]; then
    echo "the theme icon is not a 48 x 48 PNG"
    fail=1
fi
if ! cmp -s <(sed -n '/^License: Expat/,$p' "$root/usr/share/doc/quenlo/copyright" | tail -n +2 | sed 's/^ //; s/^\.$//') \
    <(tail -n +5 "$(dirname "$0")/../../LICENSE"); then
    echo "the package's copyright file does not hold the text of LICENSE"
    fail=1
fi
if command -v lintian >/dev/null; then
    # The other tags are about what cpack leaves out (changelog, manual pages); the copyright file is ours.
    if tags=$(lintian --no-cfg "$deb" 2>&1 | grep -i copyright); then
        echo "lintian on the copyright file: $tags"
        fail=1
    fi
fi
line=$("$root/usr/bin/quenlo-sheet" "$root/usr/share/doc/quenlo/examples/contacts.xlsx" --key ID --entry 1004 | tail -n 1)
if [ "$line" != $'1004\tΕλένη Παπαδοπούλου\tErmou 25, 105 63 Athens\t01/07/1979\t00007\tPrefers email' ]; then
    echo "the packaged quenlo-sheet printed: $line"
    fail=1
fi
exit $fail
