#!/usr/bin/env bash
# Every road out of the program on a real terminal, through signals: a detached tmux pane runs
# it with the terminal display, and the terminal is read back after each (alternate screen,
# cursor, `stty -a`). Also a stop and a continue from an interactive shell, and a run under a
# 32 MiB limit on the address space, which must end by itself.
#
#   bash tests/signals_test.sh PROGRAM SOURCE_DIR
set -euo pipefail

program=$(realpath "$1")
source_dir=$(realpath "$2")
examples=$source_dir/examples
work=$(mktemp -d)
socket=dayring-signals-test-$$
columns=100
rows=30

if ! command -v tmux >/dev/null; then
    echo "tmux is not installed: the signal tests are skipped"
    rm -rf "$work"
    exit 0
fi

source "$source_dir/tests/lib/tmux.sh"
cleanup() {
    kill_panes
    rm -rf "$work"
}
trap cleanup EXIT
# One server for the whole script, kept when its last session ends: a session started while an
# emptied server shuts down would find it gone.
tmux_ start-server \; set-option -s exit-empty off

picture_shown() {
    [ "$(pane_format '#{alternate_on}')" = 1 ] && [ "$(screen | tr -d ' \n' | wc -m)" -gt 20 ]
}
# The pane shows the same for a moment: the program waits for a key (or is stuck).
stand_still() {
    local a
    a=$(tmux_ capture-pane -e -p -t "$current")
    sleep 0.3
    [ "$a" = "$(tmux_ capture-pane -e -p -t "$current")" ]
}
# Runs in the pane: the terminal's settings, the program in the foreground, its status and
# the settings again. Words before "--" are shell commands run first (ulimit, keys=FILE for
# standard input).
cat >"$work/pane.sh" <<'SCRIPT'
name=$1
shift
while [ "$1" != "--" ]; do eval "$1"; shift; done
shift
stty -a >"$name.stty-before"
sh -c 'echo $$ >"$0.pid"; exec "$@"' "$name" "$@" 2>"$name.stderr" <"${keys:-/dev/stdin}"
echo $? >"$name.status"
stty -a >"$name.stty-after"
exec sleep 600
SCRIPT

# start NAME DIRECTORY [SHELL-COMMAND...] -- PROGRAM-ARGUMENTS...
start() {
    current=$1
    local directory=$2
    shift 2
    tmux_ new-session -d -s "$current" -x "$columns" -y "$rows" -c "$directory" \
        env -u DISPLAY -u WAYLAND_DISPLAY -u TMUX TERM=xterm-256color DAYRING_DISPLAY=terminal \
        bash --noprofile --norc "$work/pane.sh" "$work/$current" "$@"
}

# The pane's terminal settings now equal those before the run. After SIGKILL the shell may go
# on before the program's guardian has given the terminal back, so this is waited for.
stty_now_restored() {
    same_stty "$work/$current.stty-before" <(stty -a -F "$(pane_format '#{pane_tty}')") \
        2>"$work/$current.stty-differs"
}

# --- Every signal that ends the program: the terminal given back, the process dead of it. ---
# The example waits at its first day's pause when the signal comes. SIGKILL cannot be caught:
# the guardian the program starts beside itself gives the terminal back.
for name in TERM HUP QUIT USR1 USR2 ALRM XCPU VTALRM PROF IO PWR STKFLT SEGV BUS FPE ILL ABRT \
    TRAP SYS RTMIN RTMIN+5 RTMAX KILL; do
    start "sig$name" "$examples" -- "$program" PC.LOG DAYRING.INI
    if wait_until "$patience" picture_shown; then
        kill "-$name" "$(cat "$work/$current.pid")"
        if wait_until "$patience" ended; then
            expected=$((128 + $(kill -l "$name")))
            [ "$(cat "$work/$current.status")" = "$expected" ] ||
                fail "status $(cat "$work/$current.status"), not $expected"
            if [ "$name" = KILL ]; then
                wait_until "$patience" stty_now_restored ||
                    fail "stty -a differs after SIGKILL: $(cat "$work/$current.stty-differs")"
                wait_until "$patience" main_screen || fail "still on the alternate screen"
                wait_until "$patience" cursor_shown || fail "the cursor is still hidden"
            else
                check_restored
            fi
        else
            fail "SIG$name did not end the program"
        fi
    else
        fail "no picture in the pane"
    fi
    tmux_ kill-session -t "$current" 2>/dev/null || true
done

# --- A 32 MiB address space: the picture cannot have chafa's worker threads, and the long
# rules (just under a mebibyte in all, so that they are tested for rules that hold others)
# cannot be matched. The run ends by itself with its report and gives the terminal back
# (keys from /dev/null: at the terminal's keyboard the report would wait for a key).
if grep -qa __asan_init "$program"; then
    echo "a sanitizer build cannot start under a 32 MiB limit: that run is skipped"
else
    mkdir -p "$work/long"
    {
        printf 'SCREEN 12\r\n'
        awk 'BEGIN { srand(1); for (r = 0; r < 100; r++) { printf "RED ";
                     for (i = 0; i < 10000; i++) printf "%c", 97 + int(rand() * 10);
                     printf "\r\n" } }'
    } >"$work/long/LONG.INI"
    cp "$examples/PC.LOG" "$work/long/PC.LOG"
    start limited "$work/long" "ulimit -v 32768" "keys=/dev/null" -- "$program" PC.LOG LONG.INI
    if wait_until "$patience" ended; then
        [ "$(cat "$work/$current.status")" = 255 ] ||
            fail "status $(cat "$work/$current.status"), not 255"
        check_restored
        screen | grep -q "^Out of memory in module DAYRING" || fail "no Out of memory report"
    else
        fail "the run under the limit did not end by itself"
    fi
    tmux_ kill-session -t "$current" 2>/dev/null || true
    # At the terminal's keyboard the report waits for a key, on the picture chafa draws under
    # the limit; the key ends the run.
    start limited_keys "$work/long" "ulimit -v 32768" -- "$program" PC.LOG LONG.INI
    if wait_until "$patience" picture_shown && wait_until "$patience" stand_still && ! ended; then
        tmux_ send-keys -t "$current" Space
        if wait_until "$patience" ended; then
            [ "$(cat "$work/$current.status")" = 255 ] ||
                fail "status $(cat "$work/$current.status"), not 255"
            check_restored
            screen | grep -q "^Out of memory in module DAYRING" || fail "no Out of memory report"
        else
            fail "the key after the report under the limit did not end the run"
        fi
    else
        fail "no report waiting for its key under the limit"
    fi
    kill -KILL "$(cat "$work/$current.pid")" 2>/dev/null || true
    tmux_ kill-session -t "$current" 2>/dev/null || true
fi

# --- The example under address-space limits where storage runs out somewhere in the picture's
# making (in chafa, whose GLib would end the process when it cannot allocate, or in the
# program): the run ends by itself with the picture or the program's own report on the screen,
# never by a signal, and the terminal is given back. Just above 28 MiB a frame's storage ran
# out after its largest piece was had; with a 2 MiB stack and 48 MiB, chafa's threads started
# and found no room for their own storage. From about 100 MiB the rows of a frame are made on a
# thread of their own while the rows before are written, a thread that must leave the frame its
# room. Below about 26 MiB the program cannot be loaded at all: status 127 and the loader's own
# line.
limited_run() {  # NAME LIMITS
    start "$1" "$examples" "$2" "keys=/dev/null" -- "$program" PC.LOG DAYRING.INI
    if wait_until "$patience" ended; then
        check_restored
        status=$(cat "$work/$current.status")
        case $status in
            0) ;;
            255) screen | grep -q "^Out of memory in module DAYRING" || fail "no report" ;;
            127) grep -q "error while loading shared libraries" "$work/$current.stderr" ||
                fail "status 127 under $2 without the loader's line" ;;
            *) fail "status $status under $2" ;;
        esac
    else
        fail "the run under $2 did not end by itself"
    fi
    tmux_ kill-session -t "$current" 2>/dev/null || true
}
if ! grep -qa __asan_init "$program"; then
    for limits in "ulimit -v 27648" "ulimit -v 28672" "ulimit -v 29100" "ulimit -v 29184" \
        "ulimit -v 29250" "ulimit -v 29350" "ulimit -v 29696" "ulimit -v 30208" \
        "ulimit -v 31437" "ulimit -s 2048; ulimit -v 49152" "ulimit -s 2048; ulimit -v 49162" \
        "ulimit -v 100352" "ulimit -v 104448" "ulimit -v 108544" "ulimit -v 112640" \
        "ulimit -s 2048; ulimit -v 94208" "ulimit -s 2048; ulimit -v 98304"; do
        limited_run "limit${limits//[^0-9]/_}" "$limits"
    done
    for stack in "" "ulimit -s 2048; "; do
        for mib in $(seq 24 2 64); do
            limited_run "sweep${stack//[^0-9]/_}_$mib" "${stack}ulimit -v $((mib * 1024))"
        done
    done
    # Keys from the terminal: the report waits for its key over a picture that may not be drawn
    # for want of storage, and the key ends the run with the report.
    for limit in 26624 27136 27648; do
        start "limit_keys$limit" "$examples" "ulimit -v $limit" -- "$program" PC.LOG DAYRING.INI
        if wait_until "$patience" stand_still && ! ended; then
            tmux_ send-keys -t "$current" Space
            if wait_until "$patience" ended; then
                check_restored
                status=$(cat "$work/$current.status")
                case $status in
                    0) ;;
                    255) screen | grep -q "^Out of memory in module DAYRING" || fail "no report" ;;
                    *) fail "status $status" ;;
                esac
            else
                fail "the key did not end the run under ulimit -v $limit"
            fi
        else
            fail "the run under ulimit -v $limit did not wait for its key"
        fi
        kill -KILL "$(cat "$work/$current.pid")" 2>/dev/null || true
        tmux_ kill-session -t "$current" 2>/dev/null || true
    done
fi

# --- Stop and continue from an interactive shell (job control). -----------------------------
# The program is stopped from outside (in raw mode Ctrl-Z is a key), by SIGTSTP, which it
# answers by giving the terminal back, and by SIGSTOP, which it cannot see; `fg` continues it
# in raw mode, on the alternate screen, the whole picture drawn again.
for stop in TSTP STOP; do
    current="stop$stop"
    tmux_ new-session -d -s "$current" -x "$columns" -y "$rows" -c "$examples" \
        env -u DISPLAY -u WAYLAND_DISPLAY -u TMUX TERM=xterm-256color DAYRING_DISPLAY=terminal \
        PS1='$ ' bash --noprofile --norc -i
    tty=$(pane_format '#{pane_tty}')
    shell=$(pane_format '#{pane_pid}')
    tmux_ send-keys -t "$current" "stty -a >$work/$current.stty-before" Enter
    wait_until "$patience" test -s "$work/$current.stty-before" || fail "the shell did not start"
    tmux_ send-keys -t "$current" "clear; $program PC.LOG DAYRING.INI; stty -a >$work/$current.stty-after" Enter
    child() { ps -o pid= --ppid "$shell" | tr -d ' ' | head -n 1; }
    if wait_until "$patience" picture_shown && [ -n "$(child)" ]; then
        pid=$(child)
        # Let the picture stand still (the pause at the first day), then keep what it shows.
        wait_until "$patience" stand_still || fail "the picture never stood still"
        tmux_ capture-pane -e -p -t "$current" >"$work/$current.picture"
        kill "-$stop" "$pid"
        stopped() { ps -o stat= -p "$pid" | grep -q T && screen | grep -q '^\$ *$'; }
        wait_until "$patience" stopped || fail "the program did not stop"
        if [ "$stop" = TSTP ]; then
            wait_until "$patience" main_screen || fail "stopped on the alternate screen"
            wait_until "$patience" cursor_shown || fail "stopped with the cursor hidden"
        fi
        tmux_ send-keys -t "$current" "stty -a >$work/$current.stty-stopped" Enter
        wait_until "$patience" test -s "$work/$current.stty-stopped" || fail "the shell took no command"
        same_stty "$work/$current.stty-before" "$work/$current.stty-stopped" ||
            fail "the shell's terminal settings differ while the program is stopped"
        tmux_ send-keys -t "$current" "fg" Enter
        redrawn() {
            [ "$(pane_format '#{alternate_on}')" = 1 ] &&
                [ "$(tmux_ capture-pane -e -p -t "$current")" = "$(cat "$work/$current.picture")" ]
        }
        wait_until "$patience" redrawn || fail "the picture was not drawn whole again after fg"
        [ "$(pane_format '#{cursor_flag}')" = 0 ] || fail "the cursor shows over the picture"
        mode=$(stty -a -F "$tty")
        grep -q -- "-icanon" <<<"$mode" && grep -q -- "-echo " <<<"$mode" ||
            fail "not in raw mode after fg: $mode"
        # A key is taken as a key, not echoed: the day's pause ends and the next day is drawn.
        tmux_ send-keys -t "$current" Space
        moved_on() { [ "$(tmux_ capture-pane -e -p -t "$current")" != "$(cat "$work/$current.picture")" ]; }
        wait_until "$patience" moved_on || fail "the key after fg changed nothing"
        ! screen | grep -q '^\$' || fail "the shell's lines show over the picture"
        kill -TERM "$pid"
        wait_until "$patience" test -s "$work/$current.stty-after" || fail "SIGTERM did not end it"
        wait_until "$patience" main_screen || fail "still on the alternate screen"
        wait_until "$patience" cursor_shown || fail "the cursor is still hidden"
        same_stty "$work/$current.stty-before" "$work/$current.stty-after" ||
            fail "stty -a differs after the run"
    else
        fail "no picture in the pane"
    fi
    tmux_ kill-session -t "$current" 2>/dev/null || true
done

[ "$failures" -eq 0 ] && echo "signal tests passed"
[ "$failures" -eq 0 ]
