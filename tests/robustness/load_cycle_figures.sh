#!/usr/bin/env bash
# Prints what a thousand load and unload cycles leave behind, one table row per host:
# busy heap bytes and pagefile bytes after the first cycle and after the last.
#   tests/robustness/load_cycle_figures.sh [build folder] [cycles] [unsettled]
# The hosts settle the heaps before they measure (tests/support/heap_settle.h); with
# "unsettled" they do not, and Wine's own heap warm-up (since Wine 9) shows in the figures.
# Needs a built tree (scripts/test builds it) and a running Wine server (scripts/lib.sh's kt_wine_up).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
cycles=${2:-1000}
settle=${3:-}
case $settle in ""|unsettled) ;; *) echo "load_cycle_figures: unknown argument $settle (unsettled or nothing)" >&2; exit 2 ;; esac
bin=$build/tests/bin
fakes=$build/tests/fakes
for f in "$bin/c_host.exe" "$bin/cxx_host.exe" "$build/wine-run"; do
    [ -e "$f" ] || { echo "load_cycle_figures: $f: not built (run scripts/test first)" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/full" "$work/no_port"
for lib in MODREG KEYSYNTH DRVCONF KEYLINE; do cp "$fakes/$lib/full/$lib.DLL" "$work/full/"; done
for lib in MODREG KEYSYNTH DRVCONF; do cp "$fakes/$lib/full/$lib.DLL" "$work/no_port/"; done

echo "| host | busy heap bytes: first cycle, then growth over the next $((cycles - 1)) | pagefile bytes: first cycle, then growth |"
echo "|---|---|---|"
row() {
    local name=$1 exe=$2 scenario=$3
    shift 3
    echo "load_cycle_figures: $name" >&2
    local line
    line=$(cd "$bin" && "$build/wine-run" "./$exe" "Z:$work/$scenario" "$cycles" "$@" $settle | tr -d '\r')
    # cycles=N heap=before->first->last pagefile=before->first->last
    awk -v name="$name" '{
        split(substr($2, 6), h, "->"); split(substr($3, 10), p, "->");
        n = substr($1, 8) - 1
        printf "| %s | %+d, then %+d (%.1f a cycle) | %+d, then %+d (%.1f a cycle) |\n",
               name, h[2] - h[1], h[3] - h[2], (h[3] - h[2]) / n, p[2] - p[1], p[3] - p[2], (p[3] - p[2]) / n
    }' <<<"$line"
}
row "C host, the driver only loaded and unloaded" c_host.exe full only-load
row "C host, a C++ DLL of the same toolchain that is not the driver (fakectl.dll)" c_host.exe full "library=Z:$bin/fakectl.dll"
row "C host, Init, three key events, unload" c_host.exe full
row "C host, the port missing and the service raising each time (nothing catches)" c_host.exe no_port error_flags=2
row "C++ host, the driver only loaded and unloaded" cxx_host.exe full only-load
row "C++ host, Init, three key events, unload" cxx_host.exe full
row "C++ host, the port missing and the service raising each time, caught" cxx_host.exe no_port error_flags=2
