# Shared by the scripts: where the build lives, configuring it, and the Wine server around a run.
kt_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
kt_build=${KT_BUILD_DIR:-$kt_root/build}

kt_configure() {
    if [ ! -f "$kt_build/CMakeCache.txt" ]; then
        cmake -S "$kt_root" -B "$kt_build" -DCMAKE_TOOLCHAIN_FILE="$kt_root/cmake/mingw-i686.cmake" >/dev/null
    fi
}

kt_build_all() {
    cmake --build "$kt_build" -j"$(nproc)" "$@"
}

# Wine's environment as the build's wrapper sets it, for wineserver and wineboot.
kt_wine_env() {
    export WINEPREFIX="$kt_build/wineprefix" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
}

# Creates the prefix once, then keeps a wineserver running for the whole run.
# It is started here, outside CTest, with its output detached: a server that
# inherits CTest's pipe keeps CTest waiting until the server ends.
kt_wine_up() {
    kt_wine_env
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        echo "setup: creating the Wine prefix in $WINEPREFIX"
        wineboot --init >/dev/null 2>&1 </dev/null || true
        wineserver -w
    fi
    wineserver -p >/dev/null 2>&1 </dev/null || true   # one may be running already
    wine cmd /c exit </dev/null >/dev/null 2>&1 || true   # boots the prefix once
}

kt_wine_down() {
    kt_wine_env
    wineserver -k >/dev/null 2>&1 || true
}

# Runs a Windows program under the build's Wine with stdout and stderr passed
# through pipes, and returns its exit status. On a terminal Wine would treat
# the program's output as a console's and wrap it in escape sequences; through
# a pipe the bytes arrive as the program wrote them, in order.
kt_wine_run() {
    if [ -t 1 ] && [ -t 2 ] && [ /dev/stdout -ef /dev/stderr ]; then
        # One terminal for both: one pipe keeps the errors in their place among the results.
        "$kt_build/wine-run" "$@" 2>&1 | cat
        local codes=("${PIPESTATUS[@]}")
        return "${codes[0]}"
    fi
    { "$kt_build/wine-run" "$@" 2>&1 1>&3 3>&- | cat >&2; exit "${PIPESTATUS[0]}"; } 3>&1 | cat
    local codes=("${PIPESTATUS[@]}")
    return "${codes[0]}"
}
