# Shared by the scripts: where the build lives, configuring it, the Wine server around a run,
# and the progress lines of the slow steps (on stderr, so that results on stdout stay clean).
kt_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
kt_build=${KT_BUILD_DIR:-$kt_root/build}

kt_say() { printf '%s\n' "$*" >&2; }

# How many jobs every parallel step runs (the build, the fuzzing build): KT_JOBS, else the CPU count.
kt_jobs() {
    local jobs=${KT_JOBS:-}
    if [ -z "$jobs" ]; then
        nproc
    elif [[ $jobs =~ ^[1-9][0-9]*$ ]]; then
        echo "$jobs"
    else
        kt_say "KT_JOBS='$jobs': not a positive whole number of parallel jobs"
        return 2
    fi
}
kt_jobs >/dev/null || exit 2   # a wrong KT_JOBS is refused before anything is installed or built

# kt_step WHAT LOG COMMAND...: says WHAT, runs COMMAND with its output in LOG, says every
# 15 s that it is still at it (with LOG's last line), and on failure shows the end of LOG.
# Returns COMMAND's status.
kt_step() {
    local what=$1 log=$2 start=$SECONDS next=15 pid status=0 last
    shift 2
    mkdir -p "$(dirname "$log")"
    kt_say "$what"
    "$@" >"$log" 2>&1 </dev/null &
    pid=$!
    while kill -0 "$pid" 2>/dev/null; do
        sleep 1
        if [ $((SECONDS - start)) -ge $next ] && kill -0 "$pid" 2>/dev/null; then
            last=$(tail -n 3 "$log" 2>/dev/null | tr '\r' '\n' | grep -v '^[[:space:]]*$' | tail -n 1 | cut -c1-90 || true)
            kt_say "  ... still at it ($((SECONDS - start)) s)${last:+: $last}"
            next=$((next + 15))
        fi
    done
    wait "$pid" || status=$?
    if [ $status -ne 0 ]; then
        kt_say "  failed (exit status $status); the end of $log:"
        tail -n 30 "$log" >&2
    fi
    return $status
}

kt_configure() {
    local log="$kt_build/logs/configure.log"
    if [ ! -f "$kt_build/CMakeCache.txt" ]; then
        kt_step "configure: configuring the build in $kt_build (CMake, MinGW-w64 i686, posix threads)" "$log" \
            cmake -S "$kt_root" -B "$kt_build" -DCMAKE_TOOLCHAIN_FILE="$kt_root/cmake/mingw-i686.cmake"
    elif grep -qx 'KT_BUILD_BENCH:BOOL=ON' "$kt_build/CMakeCache.txt"; then
        # A build folder made while the benchmark was part of the default build.
        kt_step "configure: leaving the benchmark out of $kt_build (scripts/bench builds it in its own folder)" "$log" \
            cmake -S "$kt_root" -B "$kt_build" -DKT_BUILD_BENCH=OFF
    fi
}

kt_build_all() {
    local jobs
    jobs=$(kt_jobs) || exit 2
    cmake --build "$kt_build" -j"$jobs" "$@"
}

# Like kt_build_all, but shows only which files it compiles and links (on stderr), under a
# heading when there is anything to do; the whole output is in build/logs/build.log, and
# its end is shown when the build fails.
kt_build_progress() {
    local log="$kt_build/logs/build.log" status=0 jobs
    jobs=$(kt_jobs) || exit 2
    mkdir -p "$(dirname "$log")"
    set -o pipefail
    cmake --build "$kt_build" -j"$jobs" "$@" 2>&1 | tee "$log" | {
        heading=
        while IFS= read -r line; do
            case $line in
                \[*%\]\ Building*|\[*%\]\ Linking*)
                    [ -n "$heading" ] || { heading=1; kt_say "build: building in $kt_build"; }
                    kt_say "  $line" ;;
            esac
        done
    } || status=$?
    if [ $status -ne 0 ]; then
        kt_say "build: failed (exit status $status); the end of $log:"
        tail -n 40 "$log" >&2
    fi
    return $status
}

# Empty when clang++ can build and link a libFuzzer target here, else the reason in words.
kt_fuzz_unavailable() {
    if ! command -v clang++ >/dev/null; then
        echo "clang++ is not installed (scripts/setup installs it, as root)"
        return
    fi
    local dir
    dir=$(mktemp -d)
    printf '#include <cstddef>\n#include <cstdint>\nextern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }\n' \
        >"$dir/probe.cpp"
    if ! clang++ -fsanitize=fuzzer,address,undefined "$dir/probe.cpp" -o "$dir/probe" >/dev/null 2>&1; then
        local package
        package=$(kt_fuzz_runtime_package)
        if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
            echo "clang++ $(kt_clang_major) cannot build a libFuzzer program although $package is installed"
        else
            echo "the libFuzzer runtime of clang++ $(kt_clang_major), $package, is not installed (scripts/setup installs it, as root)"
        fi
    fi
    rm -rf "$dir"
}

# The installed clang's major version, e.g. 14 on Debian 12 and 19 on Debian 13.
kt_clang_major() {
    echo __clang_major__ | clang++ -E -P -x c++ - 2>/dev/null | grep -x '[0-9][0-9]*' || true
}

# The Debian package with the libFuzzer runtime of the installed clang.
kt_fuzz_runtime_package() {
    local major
    major=$(kt_clang_major)
    if [ -n "$major" ]; then echo "libclang-rt-$major-dev"; else echo "libclang-rt-dev"; fi
}

# Wine's environment as the build's wrapper sets it, for wineserver and wineboot.
kt_wine_env() {
    export WINEPREFIX="$kt_build/wineprefix" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    # Wine spells Unix file names in the locale's character set; without a UTF-8 locale it
    # cannot use a folder named outside ASCII (the build's wrapper does the same).
    if [ "$(locale charmap 2>/dev/null)" != UTF-8 ]; then export LC_ALL=C.UTF-8; fi
}

kt_wine_boot() {
    wineboot --init </dev/null || true
    wineserver -w
}

# Creates the prefix once, then keeps a wineserver running for the whole run.
# It is started here, outside CTest, with its output detached: a server that
# inherits CTest's pipe keeps CTest waiting until the server ends.
kt_wine_up() {
    kt_wine_env
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        kt_step "setup: creating the Wine prefix in $WINEPREFIX (once)" "$kt_build/logs/wineboot.log" kt_wine_boot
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
