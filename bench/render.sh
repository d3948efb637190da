#!/usr/bin/env bash
# Time and memory of dayring-log render beside the drawing program's headless run, on the same
# log and rules.
#
#   bench/render.sh [--quick] [--lines N] [--reps N] [--rules SHAPE] [--threads "N..."]
#                   [--base PROGRAM]
#
# Builds both programs (Release, in build-bench/) when needed and uses the throughput
# benchmark's generated log of 10 million lines over 30 days (about 1 GiB; --quick: 1 million)
# with the configuration of one of its rule shapes (--rules, default long; see
# bench/throughput.sh). Then, several times each, interleaved and all from the page cache:
#   DAYRING_DISPLAY=none dayring LOG CONFIG < /dev/null
#   dayring-log render --rules CONFIG -o OUT.png LOG
#   the same on each of --threads N... reading threads (DAYRING_LOG_THREADS; default 1 2 4 8)
#   dayring-log render --rules CONFIG -o OUT.html LOG
#   dayring-log render --rules CONFIG --write-counts OUT.csv LOG
#   dayring-log render --rules CONFIG --counts OUT.csv -o OUT.png
#   the PNG with --base PROGRAM, when given (an earlier dayring-log, side by side)
# and prints the medians, the ratios to the drawing program and the peak memory. Targets: the PNG
# at most 1.3 x the drawing program, in at most 64 MiB. The machine's load is printed with the
# figures.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/bench/lib.sh"
lines=10000000
reps=5
shape=long
base=
thread_counts="1 2 4 8"
while [ $# -gt 0 ]; do
    case "$1" in
        --quick) lines=1000000 ;;
        --lines) lines=$2; shift ;;
        --reps) reps=$2; shift ;;
        --rules) shape=$2; shift ;;
        --threads) thread_counts=$2; shift ;;
        --base) base=$(realpath "$2"); shift ;;
        *) echo "usage: bench/render.sh [--quick] [--lines N] [--reps N] [--rules SHAPE] [--threads \"N...\"] [--base PROGRAM]" >&2; exit 2 ;;
    esac
    shift
done

need render /usr/bin/time

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

bench_build dayring dayring-log generate_log
tool="$build/dayring-log"
program="$build/dayring"

bench_inputs
log="$cache/bench.log"
config="$cache/rules/$shape.ini"
[ -f "$config" ] || { echo "render: no rule shape $shape in $cache/rules" >&2; exit 2; }
printf 'log: %s lines, %d MiB, 30 days; rules: %s\n' "$lines" $(($(stat -c %s "$log") / 1048576)) "$shape"
cat "$log" > /dev/null

# run NAME COMMAND...: one timed run, its output dropped; a failure ends the benchmark.
run() {
    local name=$1 status=0
    shift
    timed "$name" /dev/null "$@" || status=$?
    if [ "$status" -ne 0 ]; then
        echo "render: $name ended with status $status:" >&2
        cat "$scratch/$name.err" >&2
        exit 1
    fi
}

"$tool" render --rules "$config" --write-counts "$scratch/table.csv" "$log"
for ((i = 1; i <= reps; i++)); do
    run dayring env DAYRING_DISPLAY=none "$program" "$log" "$config"
    run png "$tool" render --rules "$config" -o "$scratch/out.png" "$log"
    for n in $thread_counts; do
        run "png-t$n" env DAYRING_LOG_THREADS="$n" "$tool" render --rules "$config" \
            -o "$scratch/out-t$n.png" "$log"
    done
    run html "$tool" render --rules "$config" -o "$scratch/out.html" "$log"
    run counts "$tool" render --rules "$config" --write-counts "$scratch/out.csv" "$log"
    run table "$tool" render --rules "$config" --counts "$scratch/table.csv" -o "$scratch/table.png"
    [ -n "$base" ] && run base "$base" render --rules "$config" -o "$scratch/base.png" "$log"
done

seconds() { awk -v us="$(median "$scratch/$1.times")" 'BEGIN { printf "%.3f", us / 1e6 }'; }
mebibytes() { awk -v k="$(peak_memory "$1")" 'BEGIN { printf "%.1f", k / 1024 }'; }

echo
printf 'median of %d runs, load: %s\n' "$reps" "$(uptime | sed 's/.*load average: //')"
printf '  %-34s %8s %8s %12s\n' run seconds "x dayring" "peak memory"
for name in dayring png $(for n in $thread_counts; do echo "png-t$n"; done) html counts table base; do
    [ -f "$scratch/$name.times" ] || continue
    case $name in
        dayring) what="dayring LOG CONFIG (headless)" ;;
        png) what="render -o OUT.png" ;;
        png-t*) what="  on ${name#png-t} reading threads" ;;
        html) what="render -o OUT.html ($(($(stat -c %s "$scratch/out.html") / 1024)) KiB)" ;;
        counts) what="render --write-counts OUT.csv" ;;
        table) what="render --counts TABLE -o OUT.png" ;;
        base) what="base render -o OUT.png" ;;
    esac
    awk -v t="$(median "$scratch/$name.times")" -v d="$(median "$scratch/dayring.times")" \
        -v m="$(mebibytes "$name")" -v what="$what" \
        'BEGIN { printf "  %-34s %8.3f %8.2f %8.1f MiB\n", what, t / 1e6, t / d, m }'
done
echo
awk -v p="$(median "$scratch/png.times")" -v d="$(median "$scratch/dayring.times")" \
    -v m="$(peak_memory png)" 'BEGIN {
    printf "png / dayring  %5.2f (target at most 1.3)  %s\n", p / d, (p / d <= 1.3) ? "ok" : "OVER"
    printf "png peak       %5.1f MiB (target at most 64) %s\n", m / 1024, (m <= 65536) ? "ok" : "OVER"
}'
