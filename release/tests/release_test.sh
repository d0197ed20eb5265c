#!/usr/bin/env bash
# Tests of the release, each on an install or an unpacked archive, run under Wine with
# nothing found through PATH or WINEPATH:
#   release_test.sh import_lld|import_mingw|package_consumer|archive BUILD SOURCE VERSION
# import_lld: a C host linked by lld-link with its default options against <model>.lib;
# import_mingw: the same host linked by MinGW against lib<model>.a (whose symbols name no
# build folder); package_consumer: a CMake project outside the tree finds the package on
# the install prefix and links the host with one line; archive: scripts/release makes the
# archives, which are unpacked into an empty folder, checked (layout, every PE stripped,
# each debug link answered by the debug archive, SHA256SUMS) and run (the host, kbdhost
# run and kbdhost doctor). Exit 77 (skipped) where the tool a kind needs is missing.
set -euo pipefail
kind=$1 build=$2 source=$3 version=$4
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/kt-release-$kind.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

# Windows programs as a till runs them: the build's prefix, no WINEPATH, from an
# unrelated current folder.
mkdir -p "$work/elsewhere"
win() {
    (cd "$work/elsewhere" && env -u WINEPATH WINEPREFIX="$build/wineprefix" WINEARCH=win32 WINEDEBUG=-all \
        WINEDLLOVERRIDES="mscoree,mshtml=" wine "$@")
}
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
models() { sed -n 's/^LIBRARY \(.*\)\.dll$/\1/p' "$1"/lib/*.def; }
expected_keys() {   # the number of keys in the model's layout file beside its driver
    python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))["keys"]))' "$1/bin/$2.json"
}
# Runs HOST.exe from bin/ of PREFIX for MODEL and checks its line against the layout file.
check_host() {
    local prefix=$1 model=$2 exe=$3 out keys
    out=$(win "$prefix/bin/$exe" | tr -d '\r') || fail "$exe for $model exited with $?"
    echo "$exe: $out"
    keys=$(expected_keys "$prefix" "$model")
    [[ $out == "keys=$keys "*" alt=1" ]] || fail "$exe for $model: expected keys=$keys and alt=1"
}
install_to() { cmake --install "$build" --prefix "$1" > "$work/install.log" || fail "cmake --install: $(tail -3 "$work/install.log")"; }
mingw_host() {   # mingw_host PREFIX MODEL OUT.exe: the host linked against lib<model>.a
    i686-w64-mingw32-gcc-posix -O1 -ffreestanding -nostartfiles -Wl,-e,_start -I"$1/include" \
        "$here/link_host.c" -L"$1/lib" -l"$2" -lkernel32 -o "$3"
}

case $kind in
import_lld)
    for tool in clang lld-link llvm-dlltool; do
        command -v $tool > /dev/null || { echo "SKIPPED: $tool is not installed (scripts/setup installs it as root)"; exit 77; }
    done
    install_to "$work/till"
    printf 'LIBRARY kernel32.dll\nEXPORTS\nGetStdHandle@4\nWriteFile@20\nExitProcess@4\n' > "$work/kernel32.def"
    llvm-dlltool -m i386 -k -d "$work/kernel32.def" -l "$work/kernel32.lib"
    clang --target=i686-pc-windows-msvc -O1 -ffreestanding -fno-builtin -I"$work/till/include" \
        -c "$here/link_host.c" -o "$work/host.obj"
    for model in $(models "$work/till"); do
        lld-link /subsystem:console /entry:start /nodefaultlib "/out:$work/till/bin/lld_$model.exe" \
            "$work/host.obj" "$work/kernel32.lib" "$work/till/lib/$model.lib" \
            || fail "lld-link with its default options refused $model.lib"
        check_host "$work/till" "$model" "lld_$model.exe"
    done
    ;;
import_mingw)
    install_to "$work/till"
    for model in $(models "$work/till"); do
        # The member symbols carry the library's name, not where it was built.
        for folder in "$build" "$source"; do
            mangled=$(printf '%s' "$folder" | tr -c 'A-Za-z0-9' '_')
            if i686-w64-mingw32-nm "$work/till/lib/lib$model.a" | grep -F -- "$mangled"; then
                fail "lib$model.a has symbols naming $folder"
            fi
        done
        mingw_host "$work/till" "$model" "$work/till/bin/mingw_$model.exe"
        check_host "$work/till" "$model" "mingw_$model.exe"
    done
    ;;
package_consumer)
    install_to "$work/till"
    for model in $(models "$work/till"); do
        cmake -S "$here/consumer" -B "$work/consumer_$model" -DCMAKE_TOOLCHAIN_FILE="$source/cmake/mingw-i686.cmake" \
            -Dk_tolmar_DIR="$work/till/lib/cmake/k_tolmar" \
            -DKT_HOST_SOURCE="$here/link_host.c" -DKT_MODEL="$model" > "$work/consumer.log" 2>&1 \
            || fail "the consumer project did not configure: $(tail -5 "$work/consumer.log")"
        cmake --build "$work/consumer_$model" > "$work/consumer.log" 2>&1 \
            || fail "the consumer project did not build: $(tail -5 "$work/consumer.log")"
        driver=$(cat "$work/consumer_$model/driver_location.txt")
        [ "$driver" = "$work/till/bin/$model.dll" ] || fail "k_tolmar::$model locates $driver"
        cp "$work/consumer_$model/consumer_host.exe" "$work/till/bin/consumer_$model.exe"
        check_host "$work/till" "$model" "consumer_$model.exe"
    done
    ;;
archive)
    "$source/scripts/release" --build-dir "$build" --out "$work/out" > "$work/release.log" 2>&1 \
        || fail "scripts/release: $(tail -5 "$work/release.log")"
    ship=k_tolmar-$version-win32.zip debug=k_tolmar-$version-win32-debug.zip
    (cd "$work/out" && ls && sha256sum --check --strict SHA256SUMS) || fail "the archives and SHA256SUMS disagree"
    [ "$(sed 's/.* //' "$work/out/SHA256SUMS" | sort | paste -sd' ')" = "$debug $ship" ] || fail "SHA256SUMS names other files"
    python3 "$here/archive_check.py" "$work/out/$ship" "$work/out/$debug" "$work/till" || fail "the archives' contents"
    for model in $(models "$work/till"); do
        mingw_host "$work/till" "$model" "$work/till/bin/mingw_$model.exe"
        check_host "$work/till" "$model" "mingw_$model.exe"
    done
    out=$(win "$work/till/bin/kbdhost.exe" --version | tr -d '\r') || fail "kbdhost --version exited with $?"
    [ "$out" = "kbdhost $version" ] || fail "kbdhost --version printed: $out"
    out=$(win "$work/till/bin/kbdhost.exe" run | tr -d '\r') || fail "kbdhost run exited with $?: $out"
    grep -q '^ *typed: 12.00$' <<< "$out" || fail "kbdhost run did not type 12.00: $out"
    win "$work/till/bin/kbdhost.exe" doctor "$(winpath "$work/till/bin")" > "$work/doctor.txt" 2>&1 \
        || fail "kbdhost doctor exited with $?: $(cat "$work/doctor.txt")"
    echo "kbdhost run and doctor ran in the unpacked archive"
    ;;
*) echo "usage: release_test.sh import_lld|import_mingw|package_consumer|archive BUILD SOURCE VERSION" >&2; exit 2 ;;
esac
echo "passed: $kind"
