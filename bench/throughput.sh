#!/usr/bin/env bash
# Throughput of a whole headless run against the line-oriented tools a user would compare it with.
#
#   bench/throughput.sh [--quick] [--lines N] [--reps N]
#
# Builds the program (Release, in build-bench/) when needed, generates a log of 10 million lines
# over 30 days (about 1 GiB; --quick: 1 million lines) with a configuration of 100 pattern rules
# and no pause at a new day, and caches it in ${TMPDIR:-/tmp}/dayring-bench. Then it runs, in
# turn and several times each:
#   DAYRING_DISPLAY=none dayring LOG CONFIG < /dev/null   (the final key wait meets the end of
#                                                           standard input: a normal end)
#   rg -c -F -f PATTERNS LOG
#   LC_ALL=C grep -c -F -f PATTERNS LOG
#   wc -l LOG
# and prints the median wall time of each, the ratios dayring/rg and dayring/wc, and dayring's
# peak memory. Targets for the headless run: at most 0.5 x rg, at most 6 x wc -l, under 32 MiB.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
lines=10000000
reps=5
while [ $# -gt 0 ]; do
    case "$1" in
        --quick) lines=1000000 ;;
        --lines) lines=$2; shift ;;
        --reps) reps=$2; shift ;;
        *) echo "usage: bench/throughput.sh [--quick] [--lines N] [--reps N]" >&2; exit 2 ;;
    esac
    shift
done

for tool in rg grep wc /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "throughput: $tool is missing (scripts/install-deps)" >&2; exit 1; }
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

build="$here/build-bench"
if ! { [ -f "$build/CMakeCache.txt" ] || cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release; } \
        > "$scratch/build.log" 2>&1 ||
    ! cmake --build "$build" --target dayring generate_log -j "$(nproc)" >> "$scratch/build.log" 2>&1; then
    cat "$scratch/build.log" >&2
    exit 1
fi
program="$build/dayring"

# The inputs depend only on the generator and the size: regenerate when either changes.
cache="${TMPDIR:-/tmp}/dayring-bench/$lines"
stamp=$(cksum < "$here/bench/generate_log.cpp")
mkdir -p "$cache"
if [ ! -f "$cache/stamp" ] || [ "$(cat "$cache/stamp")" != "$stamp" ]; then
    echo "generating $lines lines in $cache ..."
    rm -f "$cache/stamp"
    "$build/generate_log" --lines "$lines" "$cache"
    echo "$stamp" > "$cache/stamp"
fi
log="$cache/bench.log"
config="$cache/bench.ini"
patterns="$cache/patterns.txt"
size=$(stat -c %s "$log")
printf 'log: %s lines, %d MiB, 30 days, %s\n' "$lines" $((size / 1048576)) "$log"

# Read the file once so every tool starts from the page cache.
cat "$log" > /dev/null

# run NAME COMMAND...: one timed run; appends the seconds to $scratch/NAME.times and the peak
# resident size in KiB to $scratch/NAME.memory; the command's output goes to $scratch/NAME.out.
run() {
    local name=$1; shift
    local start end status=0
    start=$(date +%s%N)
    /usr/bin/time -f %M -o "$scratch/$name.mem1" "$@" > "$scratch/$name.out" 2>&1 < /dev/null || status=$?
    end=$(date +%s%N)
    echo $(((end - start) / 1000)) >> "$scratch/$name.times"
    tail -n 1 "$scratch/$name.mem1" >> "$scratch/$name.memory"
    if [ "$status" -ne 0 ]; then
        echo "throughput: $name ended with status $status:" >&2
        cat "$scratch/$name.out" >&2
        exit 1
    fi
}

for ((i = 1; i <= reps; i++)); do
    run dayring env DAYRING_DISPLAY=none "$program" "$log" "$config"
    run rg rg -c -F -f "$patterns" "$log"
    run grep env LC_ALL=C grep -c -F -f "$patterns" "$log"
    run wc wc -l "$log"
done

# median FILE: the median of the numbers in FILE, one a line.
median() {
    sort -n "$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

declare -A med
for name in dayring rg grep wc; do
    med[$name]=$(median "$scratch/$name.times")
done
peak=$(sort -n "$scratch/dayring.memory" | tail -n 1)

if [ "$(cat "$scratch/rg.out")" != "$(cat "$scratch/grep.out")" ]; then
    echo "throughput: rg and grep disagree on the matching lines" >&2
fi

echo
printf 'median of %d runs:\n' "$reps"
for name in dayring rg grep wc; do
    printf '  %-8s %8.3f s\n' "$name" "$(awk -v us="${med[$name]}" 'BEGIN { print us / 1e6 }')"
done
printf '  matching lines (rg): %s\n' "$(cat "$scratch/rg.out")"
echo
awk -v d="${med[dayring]}" -v r="${med[rg]}" -v w="${med[wc]}" -v m="$peak" 'BEGIN {
    printf "dayring / rg  %6.2f   (target at most 0.5)  %s\n", d / r, (d / r <= 0.5) ? "ok" : "OVER"
    printf "dayring / wc  %6.2f   (target at most 6)    %s\n", d / w, (d / w <= 6) ? "ok" : "OVER"
    printf "dayring peak memory %6.1f MiB (target under 32)  %s\n", m / 1024, (m < 32768) ? "ok" : "OVER"
}'
