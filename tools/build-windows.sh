#!/usr/bin/env bash
# Cross-builds the Windows program with MinGW-w64 and leaves build/windows/dist/ holding quenlo.exe,
# quenlo-sheet.exe and every DLL and Qt plugin they load, so that the folder runs on Windows as it is.
# Qt (qtbase), libzip and zlib are built from Debian's own source packages, of the versions the host has
# installed, into a prefix cached outside the checkout and keyed by those versions; a second run reuses it.
#   build-windows.sh [--deps-only]
# QUENLO_WINDOWS_CACHE (default /var/cache/quenlo-windows) holds the prefixes; QUENLO_QT_JOBS (8) and
# QUENLO_JOBS (6) bound the parallel jobs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cache=${QUENLO_WINDOWS_CACHE:-/var/cache/quenlo-windows}
qt_jobs=${QUENLO_QT_JOBS:-8}
jobs=${QUENLO_JOBS:-6}
triple=x86_64-w64-mingw32
toolchain=$root/cmake/mingw-w64-x86_64.cmake
out=$root/build/windows
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo

log() { printf '[build-windows] %s\n' "$*" >&2; }

install_packages() {
    local packages=(
        g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
        cmake ninja-build pkg-config dpkg-dev perl python3 qt6-base-dev qt6-base-dev-tools
        libzip-dev zlib1g-dev wine wine64 googletest
    )
    local missing=() p
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return
    log "installing ${missing[*]}"
    $sudo apt-get -o DPkg::Lock::Timeout=900 update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=900 install -y -qq \
        --no-install-recommends "${missing[@]}"
}

# A deb-src entry for every deb entry of the system's sources (deb822 files, else sources.list), so that
# apt-get source finds the very versions that are installed.
add_source_entries() {
    local d=/etc/apt/sources.list.d f
    [ -f "$d/quenlo-deb-src.sources" ] || [ -f "$d/quenlo-deb-src.list" ] && return
    f=$(grep -l '^Types:.*\bdeb\b' "$d"/*.sources 2>/dev/null | head -n1 || true)
    if [ -n "$f" ]; then
        log "adding deb-src entries copied from $f"
        sed -e 's/^Types:.*/Types: deb-src/' "$f" | $sudo tee "$d/quenlo-deb-src.sources.tmp" >/dev/null
        $sudo mv "$d/quenlo-deb-src.sources.tmp" "$d/quenlo-deb-src.sources"
    elif grep -q '^deb ' /etc/apt/sources.list 2>/dev/null; then
        log "adding deb-src entries copied from /etc/apt/sources.list"
        sed -n 's/^deb /deb-src /p' /etc/apt/sources.list | $sudo tee "$d/quenlo-deb-src.list.tmp" >/dev/null
        $sudo mv "$d/quenlo-deb-src.list.tmp" "$d/quenlo-deb-src.list"
    else
        log "no apt sources to copy deb-src entries from"
        exit 1
    fi
    $sudo apt-get -o DPkg::Lock::Timeout=900 update -qq
}

# The source package and version a host binary package was built from.
source_of() { dpkg-query -W -f='${source:Package}=${source:Version}' "$1"; }

fetch_source() { # SOURCE=VERSION DIR
    local source=$1 dir=$2
    [ -f "$dir/.fetched" ] && return
    rm -rf "$dir" && mkdir -p "$dir"
    log "fetching source $source"
    (cd "$dir" && apt-get source -qq --only-source "$source" >fetch.log 2>&1) || {
        cat "$dir/fetch.log" >&2
        exit 1
    }
    touch "$dir/.fetched"
}

source_tree() { # DIR: the unpacked tree in a fetch directory
    find "$1" -mindepth 1 -maxdepth 1 -type d | head -n1
}

cross_cmake() { # SOURCE BUILD ARGS...
    local src=$1 bld=$2
    shift 2
    cmake -S "$src" -B "$bld" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" "$@"
}

build_zlib() {
    local dir=$work/zlib src
    fetch_source "$zlib_src" "$dir"
    src=$(source_tree "$dir")
    # Debian's repacked tarball drops win32/, whose version resource zlib's CMake build wants for the
    # DLL; a plain one stands in.
    if [ ! -s "$src/win32/zlib1.rc" ]; then
        local v
        v=$(sed -n 's/^#define ZLIB_VERSION "\([0-9.]*\).*/\1/p' "$src/zlib.h" | tr . ,)
        mkdir -p "$src/win32"
        printf '1 VERSIONINFO\nFILEVERSION %s,0\nPRODUCTVERSION %s,0\nBEGIN\nEND\n' "$v" "$v" \
            >"$src/win32/zlib1.rc"
    fi
    cross_cmake "$src" "$work/zlib-build"
    cmake --build "$work/zlib-build" -j "$jobs" --target install
}

build_libzip() {
    local dir=$work/libzip src
    fetch_source "$libzip_src" "$dir"
    src=$(source_tree "$dir")
    # Only deflate: no encryption backends or other compressors, which .xlsx packages do not use.
    cross_cmake "$src" "$work/libzip-build" -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF \
        -DBUILD_DOC=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DENABLE_GNUTLS=OFF \
        -DENABLE_OPENSSL=OFF -DENABLE_MBEDTLS=OFF -DENABLE_COMMONCRYPTO=OFF -DENABLE_WINDOWS_CRYPTO=OFF \
        -DZLIB_ROOT="$prefix"
    cmake --build "$work/libzip-build" -j "$jobs" --target install
}

build_qtbase() {
    local dir=$work/qtbase src
    fetch_source "$qt_src" "$dir"
    src=$(source_tree "$dir")
    # Core, Gui, Widgets and Test (for the Windows tests) with the windows platform plugin; the host's Qt
    # tools (moc, rcc, uic) do the code generation. No tablet events: Debian's tarball leaves out the Wintab headers they need. No
    # DirectWrite 3 font database: Qt 6.4 compiles it only together with the Direct2D plugin.
    cross_cmake "$src" "$work/qtbase-build" -DQT_HOST_PATH=/usr \
        -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake -DBUILD_SHARED_LIBS=ON \
        -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
        -DFEATURE_opengl=OFF -DINPUT_opengl=no -DFEATURE_network=OFF -DFEATURE_sql=OFF \
        -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF \
        -DFEATURE_testlib=ON -DFEATURE_direct2d=OFF -DFEATURE_directwrite3=OFF -DFEATURE_tabletevent=OFF -DFEATURE_system_zlib=OFF \
        -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_png=OFF \
        -DFEATURE_system_jpeg=OFF -DFEATURE_system_freetype=OFF -DFEATURE_sql_sqlite=OFF
    cmake --build "$work/qtbase-build" -j "$qt_jobs"
    cmake --install "$work/qtbase-build"
}

build_prefix() {
    qt_src=$(source_of qt6-base-dev)
    libzip_src=$(source_of libzip-dev)
    zlib_src=$(source_of zlib1g-dev)
    local gcc recipe key
    gcc=$(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix)
    # The build steps themselves are part of the key, so a changed option builds a new prefix.
    recipe=$(declare -f fetch_source cross_cmake build_zlib build_libzip build_qtbase | md5sum | cut -c1-8)
    key=$(printf '%s_%s_%s_gcc=%s_recipe=%s' "$qt_src" "$libzip_src" "$zlib_src" "$gcc" "$recipe" |
        tr -c 'A-Za-z0-9._=+\n-' '_')
    prefix=$cache/$key
    # Sources and build trees stay until the prefix is complete, so an interrupted build resumes.
    work=$prefix.work
    export QUENLO_WINDOWS_PREFIX=$prefix
    mkdir -p "$cache"
    exec 9>"$cache/.lock"
    flock 9
    if [ -f "$prefix/.complete" ]; then
        log "reusing $prefix"
        return
    fi
    log "building $prefix"
    local start=$SECONDS
    rm -rf "$prefix"
    build_zlib
    build_libzip
    build_qtbase
    echo "$((SECONDS - start))" >"$prefix/.build-seconds"
    touch "$prefix/.complete"
    rm -rf "$work"
    log "prefix built in $((SECONDS - start)) s"
}

# -O2 as in the Linux builds: at -O3 GCC 12 reports false -Wrestrict overlaps inside std::string
# (GCC bug 105329), which warnings-as-errors would turn into failures.
build_program() {
    log "building the program in $out/cmake"
    # A build tree configured against another prefix keeps its paths in the cache: start afresh.
    [ "$(cat "$out/cmake/.prefix" 2>/dev/null)" = "$prefix" ] || rm -rf "$out/cmake"
    PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig PKG_CONFIG_PATH="" \
        cmake -S "$root" -B "$out/cmake" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_PREFIX_PATH="$prefix" \
        -DQT_HOST_PATH=/usr \
        -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake -DQUENLO_WERROR=ON \
        -DQUENLO_BUILD_TESTS=OFF -DQUENLO_BUILD_BENCH=OFF -DQUENLO_WINDOWS_TEST_PROGRAMS=ON
    echo "$prefix" >"$out/cmake/.prefix"
    cmake --build "$out/cmake" -j "$jobs"
}

# Search folders for the DLLs a program imports: the prefix and the MinGW runtime. An import found in
# none of them is a Windows system DLL.
dll_folders() {
    echo "$prefix/bin"
    dirname "$($triple-g++-posix -print-file-name=libstdc++-6.dll)"
    dirname "$($triple-g++-posix -print-file-name=libwinpthread-1.dll)"
}

find_dll() { # NAME: its path in the search folders, matched without regard to case
    local folder
    while read -r folder; do
        find "$folder" -maxdepth 1 -iname "$1" -print -quit 2>/dev/null
    done < <(dll_folders) | head -n1
}

# Copies into dist every DLL that FILE imports, and theirs in turn.
copy_imports() { # FILE DIST
    local name path
    while read -r name; do
        [ -e "$2/$name" ] && continue
        path=$(find_dll "$name")
        [ -n "$path" ] || continue
        cp "$path" "$2/$name"
        copy_imports "$2/$name" "$2"
    done < <($triple-objdump -p "$1" | sed -n 's/^\s*DLL Name: //p')
}

# A folder that runs on Windows as it is: the programs, the Qt plugins they load (platform, style, JPEG
# for the picture) and every DLL, as windeployqt would lay it out (plugins in folders beside the programs).
deploy() { # DIR PROGRAMS...
    local dir=$1 plugin
    shift
    rm -rf "$dir"
    mkdir -p "$dir"
    cp "$@" "$dir/"
    for plugin in platforms/qwindows.dll styles/qwindowsvistastyle.dll imageformats/qjpeg.dll; do
        mkdir -p "$dir/$(dirname "$plugin")"
        cp "$prefix/plugins/$plugin" "$dir/$plugin"
    done
    while read -r file; do
        copy_imports "$file" "$dir"
    done < <(find "$dir" -name '*.exe' -o -name '*.dll')
    $triple-strip --strip-unneeded "$dir"/*.exe "$dir"/*.dll "$dir"/*/*.dll
}

# The program folder, and the test programs in a folder of their own.
make_dist() {
    local dist=$out/dist
    deploy "$dist" "$out/cmake/app/quenlo.exe" "$out/cmake/tools/quenlo-sheet/quenlo-sheet.exe"
    deploy "$out/test-programs" "$out/cmake/tests/windows/win32/"*.exe \
        "$out/cmake/tests/windows/native/quenlo-windows-tests.exe"
    log "dist: $(du -sh "$dist" | cut -f1) in $(find "$dist" -type f | wc -l) files"
}

# The binary package a DLL of dist comes from: Qt, libzip and zlib are built here from the sources of the
# host's packages, the MinGW runtime is the cross compiler's own.
package_of_dll() { # NAME
    case "${1,,}" in
    qt6*.dll | q*.dll) echo libqt6core6 ;;
    libzip*.dll) echo libzip4 ;;
    *zlib*.dll) echo zlib1g ;;
    *) dpkg -S "$(realpath "$(find_dll "$1")")" | cut -d: -f1 ;;
    esac
}

# dist/licences: this program's licence, the Debian copyright file of each library dist ships (which
# names the licence of every part, Qt's bundled third-party code included), the full texts those refer
# to, and SOURCES.txt, which says where the source of each library comes from, as the LGPL asks.
copy_licences() {
    local dist=$out/dist dir=$out/dist/licences package source text
    mkdir -p "$dir"
    cp "$root/LICENSE" "$dir/quenlo-LICENSE.txt"
    local -A packages=()
    while read -r name; do
        packages[$(package_of_dll "$name")]=1
    done < <(find "$dist" -iname '*.dll' -printf '%f\n')
    {
        echo "quenlo.exe and quenlo-sheet.exe are under the MIT licence (quenlo-LICENSE.txt)."
        echo "The DLLs beside them are the following libraries, each under the licences its copyright file"
        echo "names. Qt (qtbase), libzip and zlib were built from Debian's source packages of the versions"
        echo "below, as 'apt-get source' unpacks them, with the options of tools/build-windows.sh in this"
        echo "program's source; the MinGW runtime DLLs are those of Debian's cross compiler. Each source can be had with"
        echo "'apt-get source NAME=VERSION' on Debian 12, or from Debian's snapshot archive by name and version."
        echo "You may replace the Qt DLLs with your own build of the same Qt version."
        echo
    } >"$dir/SOURCES.txt"
    for package in $(printf '%s\n' "${!packages[@]}" | sort); do
        source=$(source_of "$package")
        cp "/usr/share/doc/$package/copyright" "$dir/$package-copyright.txt"
        echo "$package: source package ${source%%=*}, version ${source#*=} ($package-copyright.txt)" >>"$dir/SOURCES.txt"
    done
    for text in $(grep -ho '/usr/share/common-licenses/[A-Za-z0-9.+-]*[A-Za-z0-9+-]' "$dir"/*-copyright.txt | sort -u); do
        [ -f "$text" ] && cp "$text" "$dir/$(basename "$text").txt"
    done
    log "licences: $(find "$dir" -type f | wc -l) files in $dir"
}

install_packages
add_source_entries
build_prefix
[ "${1:-}" = "--deps-only" ] && exit 0
build_program
make_dist
copy_licences
