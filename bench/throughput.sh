#!/usr/bin/env bash
# Throughput of a whole headless run against the line-oriented tools a user would compare it with.
#
#   bench/throughput.sh [--quick] [--lines N] [--reps N] [--rules SHAPE]... [--base PROGRAM] [--pipe]
#                       [--threads "N..."]
#
# Builds the program (Release, in build-bench/) when needed, generates a log of 10 million lines
# over 30 days (about 1 GiB; --quick: 1 million lines) and, for each rule shape, a configuration
# that never pauses at a new day, and caches them in ${TMPDIR:-/tmp}/dayring-bench. The shapes
# (--rules, repeatable; all of them by default):
#   long           100 literals of 5 bytes or more
#   short-mixed    the same with ERR, CRC, WARN and fail among them
#   10000          10 000 process ids, addresses and queue ids
#   letter-last    the 100 with the last one a single letter
#   letter-first   a single letter first, then 99 of them
#   rare           one literal that few lines hold
#   shared-prefix  100 literals after one long prefix
# For each shape it runs, in turn and several times each:
#   DAYRING_DISPLAY=none dayring LOG CONFIG < /dev/null   (the final key wait meets the end of
#                                                           standard input: a normal end)
#   the same with --base PROGRAM, when given (an earlier build, side by side)
#   rg -c -F -f PATTERNS LOG
#   wc -l LOG
# and prints one table: the median wall time of each, the ratios to rg and to wc -l, and the
# peak memory. With --pipe, each dayring also reads the log through a pipe, <(cat LOG), and a
# second table sets the piped runs beside those of the file. With --threads "1 2 4 8", each
# dayring runs once per count, DAYRING_THREADS=N, in turn within each repetition, and the tables
# have a row per rule shape and count.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/bench/lib.sh"
lines=10000000
reps=5
shapes=()
base=
pipe=
counts=(default)
all_shapes=(long short-mixed 10000 letter-last letter-first rare shared-prefix)
while [ $# -gt 0 ]; do
    case "$1" in
        --quick) lines=1000000 ;;
        --lines) lines=$2; shift ;;
        --reps) reps=$2; shift ;;
        --rules)
            [[ " ${all_shapes[*]} " == *" $2 "* ]] || { echo "throughput: no rule shape $2 (${all_shapes[*]})" >&2; exit 2; }
            shapes+=("$2"); shift ;;
        --base) base=$(realpath "$2"); shift ;;
        --pipe) pipe=1 ;;
        --threads)
            read -r -a counts <<< "$2"
            for count in "${counts[@]}"; do
                [[ "$count" =~ ^[1-9][0-9]*$ ]] || { echo "throughput: --threads takes whole numbers, not $count" >&2; exit 2; }
            done
            shift ;;
        *) echo "usage: bench/throughput.sh [--quick] [--lines N] [--reps N] [--rules SHAPE]... [--base PROGRAM] [--pipe] [--threads \"N...\"]" >&2; exit 2 ;;
    esac
    shift
done
[ ${#shapes[@]} -gt 0 ] || shapes=("${all_shapes[@]}")

need throughput rg wc /usr/bin/time

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

bench_build dayring generate_log
program="$build/dayring"

bench_inputs
log="$cache/bench.log"
size=$(stat -c %s "$log")
printf 'log: %s lines, %d MiB, 30 days, %s\n' "$lines" $((size / 1048576)) "$log"

# Read the file once so every tool starts from the page cache.
cat "$log" > /dev/null

# run NAME COMMAND...: one timed run, its output kept in $scratch/NAME.out; a failure ends the
# benchmark.
run() {
    local name=$1 status=0
    shift
    timed "$name" "$scratch/$name.out" "$@" || status=$?
    # rg counts no lines as status 1.
    if [ "$status" -ne 0 ] && ! { [ "$name" = rg ] && [ "$status" -eq 1 ]; }; then
        echo "throughput: $name ended with status $status:" >&2
        cat "$scratch/$name.out" "$scratch/$name.err" >&2
        exit 1
    fi
}

table="$scratch/table"
piped_table="$scratch/piped"
# piped NAME PROGRAM: one timed run of PROGRAM reading the log through a pipe, with $threads.
piped() {
    run "$1" env "${threads[@]}" bash -c 'DAYRING_DISPLAY=none "$1" <(cat "$2") "$3"' _ "$2" "$log" "$config"
}
for shape in "${shapes[@]}"; do
    config="$cache/rules/$shape.ini"
    patterns="$cache/rules/$shape.txt"
    rm -f "$scratch"/*.times "$scratch"/*.memory
    for ((i = 1; i <= reps; i++)); do
        for count in "${counts[@]}"; do
            # The environment that asks for that many reading threads; none for the default.
            threads=(DAYRING_DISPLAY=none)
            [ "$count" = default ] || threads+=("DAYRING_THREADS=$count")
            run "dayring-$count" env "${threads[@]}" "$program" "$log" "$config"
            [ -n "$base" ] && run "base-$count" env "${threads[@]}" "$base" "$log" "$config"
            if [ -n "$pipe" ]; then
                piped "dayring-pipe-$count" "$program"
                [ -n "$base" ] && piped "base-pipe-$count" "$base"
            fi
        done
        run rg rg -c -F -f "$patterns" "$log"
        run wc wc -l "$log"
    done
    declare -A med=()
    for name in rg wc; do med[$name]=$(median "$scratch/$name.times"); done
    for count in "${counts[@]}"; do
        row=$shape
        [ "$count" = default ] || row="$shape/$count"
        if [ -n "$pipe" ]; then
            printf '%s %s %s %s %s %s %s\n' "$row" "$(median "$scratch/dayring-$count.times")" \
                "$(median "$scratch/dayring-pipe-$count.times")" "$(peak_memory "dayring-pipe-$count")" \
                "$([ -n "$base" ] && median "$scratch/base-$count.times" || echo 0)" \
                "$([ -n "$base" ] && median "$scratch/base-pipe-$count.times" || echo 0)" \
                "$([ -n "$base" ] && peak_memory "base-pipe-$count" || echo 0)" >> "$piped_table"
        fi
        base_med=0
        base_peak=0
        if [ -n "$base" ]; then
            base_med=$(median "$scratch/base-$count.times")
            base_peak=$(peak_memory "base-$count")
        fi
        printf '%s %s %s %s %s %s %s\n' "$row" "$(median "$scratch/dayring-$count.times")" \
            "$base_med" "${med[rg]}" "${med[wc]}" "$(peak_memory "dayring-$count")" \
            "$base_peak" >> "$table"
    done
    echo "  $shape done" >&2
done

echo
printf 'median of %d runs, seconds; peak memory in MiB:\n' "$reps"
awk -v with_base="${base:+1}" '
BEGIN {
    if (with_base)
        printf "%-16s %8s %8s %8s %8s %8s %8s %8s %8s %8s\n", "rules", "dayring", "before", "rg", "wc -l", "/rg", "before/rg", "/wc", "MiB", "before MiB"
    else
        printf "%-16s %8s %8s %8s %8s %8s %8s\n", "rules", "dayring", "rg", "wc -l", "/rg", "/wc", "MiB"
}
{
    d = $2 / 1e6; b = $3 / 1e6; r = $4 / 1e6; w = $5 / 1e6
    if (with_base)
        printf "%-16s %8.3f %8.3f %8.3f %8.3f %8.2f %8.2f %8.2f %8.1f %8.1f\n", $1, d, b, r, w, d / r, b / r, d / w, $6 / 1024, $7 / 1024
    else
        printf "%-16s %8.3f %8.3f %8.3f %8.2f %8.2f %8.1f\n", $1, d, r, w, d / r, d / w, $6 / 1024
}' "$table"

[ -n "$pipe" ] || exit 0
echo
printf 'through a pipe, <(cat LOG): median of %d runs, seconds; peak memory in MiB:\n' "$reps"
awk -v with_base="${base:+1}" '
BEGIN {
    printf "%-16s %8s %8s %8s %8s", "rules", "file", "piped", "/file", "MiB"
    if (with_base) printf " %8s %8s %8s %8s", "before", "b.piped", "/file", "MiB"
    printf "\n"
}
{
    printf "%-16s %8.3f %8.3f %8.2f %8.1f", $1, $2 / 1e6, $3 / 1e6, $3 / $2, $4 / 1024
    if (with_base) printf " %8.3f %8.3f %8.2f %8.1f", $5 / 1e6, $6 / 1e6, $6 / $5, $7 / 1024
    printf "\n"
}' "$piped_table"
