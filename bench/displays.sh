#!/usr/bin/env bash
# What the displays add to a run: the window (under Xvfb) and the terminal picture (in tmux
# panes, true-colour symbols, every frame really written to the pane and read by tmux), each
# against the none display in the same place.
#
#   bench/displays.sh [--quick] [--lines N] [--reps N] [--base PROGRAM] [--only window|terminal]
#
# Builds the program (Release, in build-bench/) when needed and uses the log of
# bench/throughput.sh (10 million lines over 30 days, about 1 GiB; --quick: 1 million) with its
# configuration that never pauses, cached in ${TMPDIR:-/tmp}/dayring-bench. Runs, interleaved,
# several times each, for this build and for --base PROGRAM (an earlier build) when given:
#   window    DAYRING_DISPLAY=none and =window on the large log, on the bundled example
#             (examples/PC.LOG, five days with a pause at each new day) and on its first 1000
#             lines; the keys the waits need come from standard input.
#   terminal  DAYRING_DISPLAY=none and =terminal on the large log in tmux panes of 80 x 24,
#             120 x 40, 200 x 60 and 300 x 90 cells (COLORTERM=truecolor), the final key wait
#             answered from standard input.
# and prints the median wall times, what the display adds to none in milliseconds and in per
# cent, and the load the machine had.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/bench/lib.sh"
lines=10000000
reps=5
base=
only=
while [ $# -gt 0 ]; do
    case "$1" in
        --quick) lines=1000000 ;;
        --lines) lines=$2; shift ;;
        --reps) reps=$2; shift ;;
        --base) base=$(realpath "$2"); shift ;;
        --only) only=$2; shift ;;
        *) echo "usage: bench/displays.sh [--quick] [--lines N] [--reps N] [--base PROGRAM] [--only window|terminal]" >&2; exit 2 ;;
    esac
    shift
done

need displays Xvfb tmux

scratch=$(mktemp -d)
xvfb_pid=
socket="dayring-displays-$$"
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    tmux -L "$socket" kill-server 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT

bench_build dayring generate_log
bench_inputs
log="$cache/bench.log"
config="$cache/bench.ini"
cat "$log" > /dev/null
head -n 1000 "$log" > "$scratch/small.log"
# More keys than any run waits for: a pause at each new day, then the final wait.
printf '%0100d' 0 > "$scratch/keys"

programs=(after)
declare -A program=([after]="$here/build-bench/dayring")
if [ -n "$base" ]; then
    programs+=(before)
    program[before]=$base
fi

table="$scratch/table"
: > "$table"
# row LABEL NONE-NAME DISPLAY-NAME: the medians of a pair of runs, for the table.
row() {
    local none display
    none=$(median "$scratch/$2.times")
    display=$(median "$scratch/$3.times")
    echo "$1 $none $display" >> "$table"
}

# --- The window, under Xvfb. ---
if [ -z "$only" ] || [ "$only" = window ]; then
    Xvfb -displayfd 5 -screen 0 1600x1200x24 -nolisten tcp 5> "$scratch/display" 2> "$scratch/xvfb.log" &
    xvfb_pid=$!
    for _ in $(seq 100); do [ -s "$scratch/display" ] && break; sleep 0.1; done
    [ -s "$scratch/display" ] || { echo "displays: Xvfb did not start" >&2; cat "$scratch/xvfb.log" >&2; exit 1; }
    export DISPLAY=":$(cat "$scratch/display")"
    unset WAYLAND_DISPLAY SDL_VIDEODRIVER

    # window_run NAME PROGRAM DISPLAY LOG CONFIG: one timed run, the keys on standard input.
    window_run() {
        local name=$1 start end status=0
        start=$(date +%s%N)
        DAYRING_DISPLAY="$3" "$2" "$4" "$5" < "$scratch/keys" > "$scratch/$name.out" \
            2> "$scratch/$name.err" || status=$?
        end=$(date +%s%N)
        echo $(((end - start) / 1000)) >> "$scratch/$name.times"
        [ "$status" -eq 0 ] || { echo "displays: $name ended with $status" >&2; cat "$scratch/$name.err" >&2; exit 1; }
    }
    for input in large example small; do
        case "$input" in
            large) files=("$log" "$config") ;;
            example) files=("$here/examples/PC.LOG" "$here/examples/DAYRING.INI") ;;
            small) files=("$scratch/small.log" "$config") ;;
        esac
        for ((i = 1; i <= reps; i++)); do
            for p in "${programs[@]}"; do
                window_run "$p-$input-none" "${program[$p]}" none "${files[@]}"
                window_run "$p-$input-window" "${program[$p]}" window "${files[@]}"
            done
        done
        for p in "${programs[@]}"; do row "window/$input/$p" "$p-$input-none" "$p-$input-window"; done
        echo "  window, $input log: done ($(uptime | sed 's/.*load/load/'))" >&2
    done
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=
    unset DISPLAY
fi

# --- The terminal, in tmux panes. ---
if [ -z "$only" ] || [ "$only" = terminal ]; then
    printf 'set -g status off\nset -g default-terminal tmux-256color\n' > "$scratch/tmux.conf"
    # The run inside the pane times itself and notes its time and status when it ends.
    cat > "$scratch/pane_run" << 'EOF'
#!/usr/bin/env bash
name=$1 times=$2 display=$3 program=$4 log=$5 config=$6 keys=$7
start=$(date +%s%N)
DAYRING_DISPLAY=$display COLORTERM=truecolor "$program" "$log" "$config" < "$keys" 2> "$times/$name.err"
status=$?
end=$(date +%s%N)
echo $(((end - start) / 1000)) >> "$times/$name.times"
echo "$status" > "$times/$name.done"
EOF
    chmod +x "$scratch/pane_run"
    # pane_run NAME COLUMNS ROWS DISPLAY PROGRAM: one run in a new pane of that size.
    pane_run() {
        local name=$1
        rm -f "$scratch/$name.done"
        tmux -L "$socket" -f "$scratch/tmux.conf" new-session -d -x "$2" -y "$3" \
            "$scratch/pane_run" "$name" "$scratch" "$4" "$5" "$log" "$config" "$scratch/keys"
        while [ ! -s "$scratch/$name.done" ]; do sleep 0.05; done
        [ "$(cat "$scratch/$name.done")" = 0 ] || { echo "displays: $name ended with $(cat "$scratch/$name.done")" >&2; cat "$scratch/$name.err" >&2; exit 1; }
    }
    for size in 80x24 120x40 200x60 300x90; do
        columns=${size%x*}
        rows=${size#*x}
        for ((i = 1; i <= reps; i++)); do
            for p in "${programs[@]}"; do
                pane_run "$p-$size-none" "$columns" "$rows" none "${program[$p]}"
                pane_run "$p-$size-terminal" "$columns" "$rows" terminal "${program[$p]}"
            done
        done
        for p in "${programs[@]}"; do row "terminal/$size/$p" "$p-$size-none" "$p-$size-terminal"; done
        echo "  terminal, $size: done ($(uptime | sed 's/.*load/load/'))" >&2
    done
fi

echo
printf 'log: %s lines; median of %d interleaved runs; %s\n' "$lines" "$reps" "$(uptime | sed 's/.*load/load/')"
awk '
BEGIN { printf "%-26s %10s %10s %10s %8s\n", "run", "none ms", "display ms", "added ms", "added %" }
{
    n = $2 / 1000; d = $3 / 1000
    printf "%-26s %10.1f %10.1f %10.1f %8.1f\n", $1, n, d, d - n, (d - n) * 100 / n
}' "$table"
