#!/usr/bin/env bash
# Throughput and memory of dayring-log convert on a large ISO 8601 log, a large syslog and a
# large nginx combined access log.
#
#   bench/convert.sh [--quick] [--lines N] [--reps N] [--threads "N..."] [--base PROGRAM]
#                    [--no-sed]
#
# Builds both programs (Release, in build-bench/) when needed and makes, from the throughput
# benchmark's generated log of 10 million lines (about 1 GiB; --quick: 1 million), the same
# records as an ISO 8601 log (with milliseconds and an offset), as a classic syslog and as an
# nginx combined log (the text in the request), all with LF line ends, cached in
# ${TMPDIR:-/tmp}/dayring-bench. Then, several times each and all from the page cache:
#   dayring-log convert LOG > /dev/null
#   the same on each of --threads N... reading threads (DAYRING_LOG_THREADS; default 1 2 4 8)
#   the same with --base PROGRAM, when given (an earlier dayring-log, side by side)
#   dayring-log convert LOG | cat > /dev/null                        (what a pipe costs)
#   wc -l LOG
#   the README's sed line for ISO logs on LOG > /dev/null            (not with --no-sed: a
#                                                                    minute a run on 1 GiB)
#   DAYRING_DISPLAY=none dayring <(dayring-log convert LOG) CONFIG   (the pipe)
#   the same with --base PROGRAM, and the dayring beside it when there is one (the earlier
#   build's folder), so that the pipe before and after is measured in the same run
#   DAYRING_DISPLAY=none dayring CONVERTED CONFIG                    (the converted file)
# interleaved, and prints the medians, the ratios and dayring-log's peak memory. Targets: convert
# at most 3 x wc -l, at least 10 x faster than sed, under 32 MiB; the pipe within 1.3 x of the
# file. The machine's load is printed with the figures.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/bench/lib.sh"
lines=10000000
reps=5
base=
sed_runs=1
thread_counts="1 2 4 8"
while [ $# -gt 0 ]; do
    case "$1" in
        --quick) lines=1000000 ;;
        --lines) lines=$2; shift ;;
        --reps) reps=$2; shift ;;
        --threads) thread_counts=$2; shift ;;
        --base) base=$(realpath "$2"); shift ;;
        --no-sed) sed_runs=0 ;;
        *) echo "usage: bench/convert.sh [--quick] [--lines N] [--reps N] [--threads \"N...\"] [--base PROGRAM] [--no-sed]" >&2; exit 2 ;;
    esac
    shift
done

need convert wc sed awk /usr/bin/time

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

bench_build dayring dayring-log generate_log
tool="$build/dayring-log"
program="$build/dayring"
base_program=$program
[ -n "$base" ] && [ -x "$(dirname "$base")/dayring" ] && base_program=$(dirname "$base")/dayring

bench_inputs iso.log syslog.log nginx.log
if [ ! -f "$cache/iso.log" ] || [ ! -f "$cache/syslog.log" ] || [ ! -f "$cache/nginx.log" ]; then
    echo "writing the ISO 8601 log and the syslog ..."
    # The milliseconds count the lines of each second, so that no line runs backwards.
    LC_ALL=C awk '{ sub(/\r$/, ""); t = substr($0, 1, 17); f = (t == last) ? f + 1 : 0; last = t
        printf "20%s-%s-%sT%s.%03d+01:00 %s\n", substr($0, 7, 2), substr($0, 1, 2),
        substr($0, 4, 2), substr($0, 10, 8), f % 1000, substr($0, 19) }' \
        "$cache/bench.log" > "$cache/iso.log"
    LC_ALL=C awk 'BEGIN { split("Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec", month, " ") }
        { sub(/\r$/, ""); printf "%s %2d %s %s\n", month[substr($0, 1, 2) + 0],
          substr($0, 4, 2) + 0, substr($0, 10, 8), substr($0, 19) }' \
        "$cache/bench.log" > "$cache/syslog.log"
    # The syslog's year comes from its modification time: one in the generated log's year.
    touch -d 2026-12-31 "$cache/syslog.log"
    LC_ALL=C awk 'BEGIN { split("Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec", month, " ") }
        { sub(/\r$/, ""); printf "192.0.2.%d - - [%s/%s/20%s:%s +0100] \"GET /%s HTTP/1.1\" 200 %d \"-\" \"bench\"\n",
          NR % 250, substr($0, 4, 2), month[substr($0, 1, 2) + 0], substr($0, 7, 2),
          substr($0, 10, 8), substr($0, 19), NR % 9000 }' "$cache/bench.log" > "$cache/nginx.log"
fi
config="$cache/bench.ini"
iso="$cache/iso.log"
syslog="$cache/syslog.log"
nginx="$cache/nginx.log"
converted="$scratch/converted.log"
# The offsets are +01:00: the output in that zone gives the generated log's own times.
export TZ=Etc/GMT-1
"$tool" convert -o "$converted" "$iso"
# Both conversions give back the generated log itself once their own time text is cut out.
cut -c1-18,49- "$converted" | cmp -s - "$cache/bench.log" ||
    { echo "convert: the ISO log does not convert back to the generated one" >&2; exit 1; }
TZ=UTC "$tool" convert "$syslog" | cut -c1-18,35- | cmp -s - "$cache/bench.log" ||
    { echo "convert: the syslog does not convert back to the generated one" >&2; exit 1; }
# The nginx log's times are the generated log's own.
"$tool" convert "$nginx" | cut -c1-18 | cmp -s - <(cut -c1-18 "$cache/bench.log") ||
    { echo "convert: the nginx log's times do not convert back to the generated ones" >&2; exit 1; }
printf 'logs: %s lines; ISO %d MiB, syslog %d MiB, nginx %d MiB\n' "$lines" \
    $(($(stat -c %s "$iso") / 1048576)) $(($(stat -c %s "$syslog") / 1048576)) \
    $(($(stat -c %s "$nginx") / 1048576))

# run NAME COMMAND...: one timed run, its output dropped; a failure ends the benchmark.
run() {
    local name=$1 status=0
    shift
    timed "$name" /dev/null "$@" || status=$?
    if [ "$status" -ne 0 ]; then
        echo "convert: $name ended with status $status:" >&2
        cat "$scratch/$name.err" >&2
        exit 1
    fi
}

readme_sed='s|^[0-9]{2}([0-9]{2})-([0-9]{2})-([0-9]{2})[ T]|\2/\3/\1 |; s/\r*$/\r/'
for log in iso syslog nginx; do
    file=$cache/$log.log
    cat "$file" > /dev/null
    for ((i = 1; i <= reps; i++)); do
        run "convert-$log" "$tool" convert "$file"
        for n in $thread_counts; do
            run "t$n-$log" env DAYRING_LOG_THREADS="$n" "$tool" convert "$file"
        done
        [ -n "$base" ] && run "base-$log" "$base" convert "$file"
        run "cat-$log" bash -c '"$1" convert "$2" | cat' _ "$tool" "$file"
        run "wc-$log" wc -l "$file"
        [ "$sed_runs" = 1 ] && run "sed-$log" sed -E "$readme_sed" "$file"
    done
done
for log in iso syslog nginx; do
    file=$cache/$log.log
    [ "$log" = iso ] || TZ=UTC "$tool" convert -o "$scratch/converted-$log.log" "$file"
    [ "$log" = iso ] && cp "$converted" "$scratch/converted-$log.log"
    for ((i = 1; i <= reps; i++)); do
        zone=UTC
        [ "$log" = iso ] && zone=Etc/GMT-1
        run "pipe-$log" env TZ=$zone bash -c 'DAYRING_DISPLAY=none "$1" <("$2" convert "$3") "$4"' _ \
            "$program" "$tool" "$file" "$config"
        [ -n "$base" ] && run "basepipe-$log" env TZ=$zone \
            bash -c 'DAYRING_DISPLAY=none "$1" <("$2" convert "$3") "$4"' _ \
            "$base_program" "$base" "$file" "$config"
        run "file-$log" env DAYRING_DISPLAY=none "$program" "$scratch/converted-$log.log" "$config"
    done
done

seconds() { awk -v us="$(median "$scratch/$1.times")" 'BEGIN { printf "%.3f", us / 1e6 }'; }

mebibytes() { awk -v k="$(peak_memory "$1")" 'BEGIN { printf "%.1f", k / 1024 }'; }

echo
printf 'median of %d runs (seconds), load: %s\n' "$reps" "$(uptime | sed 's/.*load average: //')"
printf '  %-8s %10s %10s %10s %10s %10s %14s\n' log convert "| cat" "wc -l" sed base "convert peak"
for log in iso syslog nginx; do
    printf '  %-8s %10s %10s %10s %10s %10s %10s MiB\n' "$log" "$(seconds convert-$log)" \
        "$(seconds cat-$log)" "$(seconds wc-$log)" "$([ "$sed_runs" = 1 ] && seconds sed-$log || echo -)" \
        "$([ -n "$base" ] && seconds base-$log || echo -)" "$(mebibytes "convert-$log")"
done
printf '  %-8s' threads
for n in $thread_counts; do printf ' %10s' "$n"; done
echo "   (seconds, peak MiB)"
for log in iso syslog nginx; do
    printf '  %-8s' "$log"
    for n in $thread_counts; do printf ' %4s %5s' "$(seconds t$n-$log)" "$(mebibytes t$n-$log)"; done
    echo
done
for log in iso syslog nginx; do
    printf '  %-7s dayring <(dayring-log convert LOG) cfg %s, dayring CONVERTED cfg %s%s\n' "$log" \
        "$(seconds pipe-$log)" "$(seconds file-$log)" \
        "$([ -n "$base" ] && echo ", base pipe $(seconds basepipe-$log)")"
done
echo
for log in iso syslog nginx; do
    awk -v c="$(median "$scratch/convert-$log.times")" -v w="$(median "$scratch/wc-$log.times")" \
        -v s="$([ "$sed_runs" = 1 ] && median "$scratch/sed-$log.times" || echo 0)" -v p="$(median "$scratch/cat-$log.times")" \
        -v b="$([ -n "$base" ] && median "$scratch/base-$log.times" || echo 0)" \
        -v m="$(peak_memory "convert-$log")" -v name="$log" 'BEGIN {
        printf "%-7s convert / wc  %6.2f (target at most 3)   %s\n", name, c / w, (c / w <= 3) ? "ok" : "OVER"
        if (s > 0) printf "%-7s sed / convert %6.2f (target at least 10) %s\n", name, s / c, (s / c >= 10) ? "ok" : "UNDER"
        printf "%-7s peak memory   %6.1f MiB (target under 32) %s\n", name, m / 1024, (m < 32768) ? "ok" : "OVER"
        printf "%-7s | cat / file  %6.2f\n", name, p / c
        if (b > 0) printf "%-7s base / wc     %6.2f, base / convert %.2f\n", name, b / w, b / c
    }'
done
for log in iso syslog nginx; do
    awk -v p="$(median "$scratch/pipe-$log.times")" -v f="$(median "$scratch/file-$log.times")" \
        -v b="$([ -n "$base" ] && median "$scratch/basepipe-$log.times" || echo 0)" \
        -v name="$log" 'BEGIN {
        printf "%-7s pipe / file   %6.2f (target at most 1.3)  %s\n", name, p / f, (p / f <= 1.3) ? "ok" : "OVER"
        if (b > 0) printf "%-7s base pipe / file %4.2f\n", name, b / f
    }'
done
