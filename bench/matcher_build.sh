#!/usr/bin/env bash
# What building the pattern matcher costs on large configurations, through the real program:
#
#   bench/matcher_build.sh [--base PROGRAM] [PROGRAM]
#
# 1. 100 rules of 32 760 bytes each (random letters): wall time and peak memory of a headless
#    run over a 10-line log, against the same run with no rules (target: building adds under
#    50 ms and the run stays under 64 MiB).
# 2. 100 000 short rules (6 to 12 bytes) over a 100 000-line log under a 64 MiB address-space
#    limit (prlimit --as): the run must end normally (status 0).
# PROGRAM defaults to build-bench/dayring (built in Release when missing). With --base, an earlier
# build is run too, each of its runs beside one of PROGRAM's, and shown in a column of its own.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
base=
if [ "${1:-}" = --base ]; then
    base=$(realpath "$2")
    shift 2
fi
program=${1:-}
[ -z "$program" ] || program=$(realpath "$program")
if [ -z "$program" ]; then
    build="$here/build-bench"
    [ -f "$build/CMakeCache.txt" ] || cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release > /dev/null
    cmake --build "$build" --target dayring -j 8 > /dev/null
    program="$build/dayring"
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

header=$'SCREEN 12\r\nENDDAYPAUSE 0\r\n'
# rules COUNT SHORTEST LONGEST SEED: COUNT colour lines of random lower-case texts.
rules() {
    awk -v n="$1" -v lo="$2" -v hi="$3" -v seed="$4" 'BEGIN {
        srand(seed)
        for (i = 0; i < n; i++) {
            len = lo + int(rand() * (hi - lo + 1)); t = ""
            for (k = 0; k < len; k++) t = t sprintf("%c", 97 + int(rand() * 26))
            printf "RED %s\r\n", t
        }
    }'
}
# log LINES: lines of the column layout with some words.
log() {
    awk -v n="$1" 'BEGIN { for (i = 0; i < n; i++)
        printf "11/%02d/26 %02d:%02d:00 host service: event %d of the run\r\n", 1 + int(i / 1440) % 28, int(i / 60) % 24, i % 60, i }'
}

printf '%s' "$header" > "$scratch/none.ini"
{ printf '%s' "$header"; rules 100 32760 32760 1; } > "$scratch/long.ini"
{ printf '%s' "$header"; rules 100000 6 12 2; } > "$scratch/many.ini"
log 10 > "$scratch/short.log"
log 100000 > "$scratch/many.log"

# run PROGRAM CONFIG LOG: one run's wall time (ms) and peak (KiB), as "ms KiB".
run() {
    local start end
    start=$(date +%s%N)
    DAYRING_DISPLAY=none /usr/bin/time -f %M -o "$scratch/mem" "$1" "$3" "$2" < /dev/null > /dev/null
    end=$(date +%s%N)
    echo "$(((end - start) / 1000000)) $(tail -n 1 "$scratch/mem")"
}
# measure NAME CONFIG LOG: the median wall time (ms) and the largest peak (MiB) of 5 runs of
# PROGRAM and, with --base, of 5 runs of the base, one beside the other.
measure() {
    : > "$scratch/program.runs"
    : > "$scratch/base.runs"
    for _ in 1 2 3 4 5; do
        run "$program" "$2" "$3" >> "$scratch/program.runs"
        [ -z "$base" ] || run "$base" "$2" "$3" >> "$scratch/base.runs"
    done
    local line
    line=$(printf '  %-34s' "$1")
    for runs in "$scratch/program.runs" ${base:+"$scratch/base.runs"}; do
        line+=$(sort -n "$runs" | awk '{ t[NR] = $1; if ($2 > peak) peak = $2 }
            END { printf " %6d ms %7.1f MiB", t[3], peak / 1024 }')
    done
    echo "$line"
}

if [ -n "$base" ]; then
    echo "building the matcher (median of 5 runs, peak memory; then the same of $base):"
else
    echo "building the matcher (median of 5 runs, peak memory):"
fi
measure "no rules" "$scratch/none.ini" "$scratch/short.log"
measure "100 rules of 32760 bytes" "$scratch/long.ini" "$scratch/short.log"
measure "100000 rules of 6-12 bytes" "$scratch/many.ini" "$scratch/many.log"

status=0
DAYRING_DISPLAY=none prlimit --as=67108864 "$program" "$scratch/many.log" "$scratch/many.ini" \
    < /dev/null > "$scratch/limited.out" 2>&1 || status=$?
if [ "$status" -eq 0 ]; then
    echo "100000 short rules under a 64 MiB address-space limit: ends normally  ok"
else
    echo "100000 short rules under a 64 MiB address-space limit: status $status  FAILED"
    tr -d '\r' < "$scratch/limited.out" | tail -n 3
    exit 1
fi
