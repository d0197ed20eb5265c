#!/usr/bin/env bash
# Benchmark reference libraries: reads a DLL's import tables and writes what an
# otherwise empty DLL needs to bind exactly the same imports: an assembly file
# that references every imported name, and one import library for them all.
#   mirror_imports.sh OBJDUMP DLLTOOL AR DLL OUT_DIR
set -euo pipefail
objdump=$1 dlltool=$2 ar=$3 dll=$4 out=$5

rm -rf "$out" && mkdir -p "$out"
# objdump -p lists each imported library as "DLL Name: X" followed by lines
# "<tab><vma><tab> <hint>  <name>"; the export tables come after.
"$objdump" -p "$dll" | awk -v out="$out" '
    /^There is an export table|^The Export Tables/ { done = 1 }
    done { next }
    /^\tDLL Name: / { n++; def = sprintf("%s/imp%02d.def", out, n); print "LIBRARY " $3 > def; print "EXPORTS" > def; next }
    n && /^\t[0-9a-f]+\t +[0-9]+ +[^ ]+$/ { print $3 > def; print $3 > (out "/names.txt") }
'
[ -s "$out/names.txt" ] || { echo "mirror_imports: no imports found in $dll" >&2; exit 1; }

{
    echo "# Generated from the import tables of $(basename "$dll"): one reference per imported name."
    echo '        .section .rdata,"dr"'
    echo '        .p2align 2'
    while read -r name; do echo "        .long   __imp__$name"; done <"$out/names.txt"
} >"$out/imports.S"

script="CREATE $out/libmirror.a"
for def in "$out"/imp*.def; do
    "$dlltool" -d "$def" -l "${def%.def}.a" --temp-prefix "$(basename "${def%.def}")"
    script+=$'\n'"ADDLIB ${def%.def}.a"
done
printf '%s\nSAVE\nEND\n' "$script" | "$ar" -M
