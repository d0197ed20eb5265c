#!/usr/bin/env bash
# Checks of include/k_tolmar.h, the one header a host needs:
#   check_header.sh mingw CC CXX ROOT         C and C++ with the driver's MinGW toolchain, warnings as errors
#   check_header.sh clang ROOT                C and C++ for an MSVC-compatible and a GNU target (skipped, 77, without clang)
#   check_header.sh tied CXX ROOT INCLUDES..  the driver's exports do not compile against a header whose types drifted
set -u
mode=$1; shift
warnings=(-Wall -Wextra -Wpedantic -Wcast-function-type -Werror)
cxx_warnings=(-Wold-style-cast -Wzero-as-null-pointer-constant)
failed=0

# run LABEL COMMAND...: one compile that must succeed without a diagnostic.
run() {
    local label=$1; shift
    local out
    if out=$("$@" 2>&1) && [ -z "$out" ]; then
        echo "ok    $label"
    else
        echo "FAIL  $label"
        echo "      $*"
        printf '%s\n' "$out" | head -n 20 | sed 's/^/      /'
        failed=1
    fi
}

# variants LABEL COMPILER... : the plain host as C99 and C++, with and without the import prototypes.
variants() {
    local label=$1 c=$2 cxx=$3; shift 3
    local extra=("$@") imports std
    for imports in "" -DKTOLMAR_IMPORTS; do
        for std in c99 c11; do
            run "$label -std=$std $imports" $c -x c -std=$std "${extra[@]}" "${warnings[@]}" $imports \
                -I"$root/include" -fsyntax-only "$root/tests/header/plain_host.c"
        done
        for std in c++98 c++11 c++17; do
            run "$label -std=$std $imports" $cxx -x c++ -std=$std "${extra[@]}" "${warnings[@]}" "${cxx_warnings[@]}" \
                $imports -I"$root/include" -fsyntax-only "$root/tests/header/plain_host.c"
        done
    done
}

case $mode in
mingw)
    cc=$1 cxx=$2 root=$3
    variants "MinGW, k_tolmar.h alone:" "$cc" "$cxx"
    variants "MinGW, with windows.h and GetProcAddress:" "$cc" "$cxx" -DKT_WITH_WINDOWS_H
    ;;
clang)
    root=$1
    if ! command -v clang >/dev/null 2>&1; then
        echo "skipped: clang is not installed, so k_tolmar.h is not checked for an MSVC-compatible target" \
             "(install clang to run this check)"
        exit 77
    fi
    clang --version | head -n 1
    variants "clang i686-pc-windows-msvc:" clang clang --target=i686-pc-windows-msvc -ffreestanding
    variants "clang i686-w64-windows-gnu:" clang clang --target=i686-w64-windows-gnu -ffreestanding
    ;;
tied)
    cxx=$1 root=$2; shift 2
    includes=()
    for dir in "$@"; do includes+=(-I"$dir"); done
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    # compile_against HEADER: compiles the exports against that header; its diagnostics in $work/out.
    compile_against() {
        mkdir -p "$work/include"
        cp "$1" "$work/include/k_tolmar.h"
        "$cxx" -std=c++17 -fsyntax-only -I"$work/include" "${includes[@]}" "$root/src/driver/exports.cpp" >"$work/out" 2>&1
    }
    header=$root/include/k_tolmar.h
    if compile_against "$header"; then echo "ok    the exports compile against k_tolmar.h"
    else echo "FAIL  the exports do not compile against k_tolmar.h itself:"; sed 's/^/      /' "$work/out"; exit 1; fi
    # name|sed expression: one drift of one export's type at a time.
    drifts=(
        'the calling convention|s/^#define KTOLMAR_API __attribute__((stdcall))$/#define KTOLMAR_API/'
        'a parameter (Init takes 16 bits)|s/(KTOLMAR_API \*KTOLMAR_INIT)(uint32_t open_param)/(KTOLMAR_API *KTOLMAR_INIT)(uint16_t open_param)/'
        'a result (FixedZeros returns 32 bits)|s/^typedef uint8_t(KTOLMAR_API \*KTOLMAR_FIXED_ZEROS)/typedef uint32_t(KTOLMAR_API *KTOLMAR_FIXED_ZEROS)/'
        'a parameter count (SetMode takes one)|s/(KTOLMAR_API \*KTOLMAR_SET_MODE)(uint32_t ignored, uint32_t mode)/(KTOLMAR_API *KTOLMAR_SET_MODE)(uint32_t mode)/'
        'the callback (KeyCallback is cdecl)|s/^typedef void(KTOLMAR_API \*KTOLMAR_KEY_CALLBACK)/typedef void(*KTOLMAR_KEY_CALLBACK)/'
    )
    for drift in "${drifts[@]}"; do
        name=${drift%%|*}
        sed -e "${drift#*|}" "$header" >"$work/drifted.h"
        if cmp -s "$header" "$work/drifted.h"; then
            echo "FAIL  $name: the edit no longer matches k_tolmar.h; update this check"; failed=1
        elif compile_against "$work/drifted.h"; then
            echo "FAIL  $name: the exports still compile"; failed=1
        elif grep -q "differs from" "$work/out"; then
            echo "ok    $name: the build stops at the export's type check"
        else
            echo "FAIL  $name: the exports fail to compile, but not at the type check:"; sed 's/^/      /' "$work/out"
            failed=1
        fi
    done
    ;;
*)
    echo "check_header.sh: unknown mode '$mode' (mingw, clang or tied)" >&2
    exit 2
    ;;
esac
exit $failed
