#!/usr/bin/env bash
# The window display for real, under Xvfb: keys typed into the window by xdotool pass the key
# waits, the picture equals the one the none display leaves, the window's close request ends the
# program normally, PrintScreen saves screenshots, and a missing display is reported.
#   bash tests/window_test.sh PROGRAM SOURCE_DIR
set -euo pipefail

program=$(realpath "$1")
work=$(mktemp -d)
xvfb_pid=""
hold_fd=""
run_pid=""
writer_pid=""

cleanup() {
    # Every process started, with whatever it started (the program under script, a D-Bus
    # helper), on every road out; a process already gone must not stop the cleanup (the script
    # runs with errexit).
    local pid
    for pid in "$writer_pid" "$run_pid" "$xvfb_pid"; do
        [ -n "$pid" ] && kill_tree "$pid"
    done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    for f in "$work"/*.err "$work"/*.out; do
        [ -s "$f" ] && { echo "--- $f" >&2; head -c 2000 "$f" >&2; echo >&2; }
    done
    exit 1
}

source "$(realpath "$2")/tests/lib/common.sh"

unset WAYLAND_DISPLAY SDL_VIDEODRIVER
# SDL, the X and D-Bus libraries and the GL driver keep allocations for the life of the process,
# which LeakSanitizer would report as the program's in a sanitizer build.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

# --- Without a display the window cannot open: one line on standard error, status 255. ---
cd "$work"
printf 'SCREEN 12\r\n' > one.ini
printf '01/02/26 10:00:00 start\r\n' > one.log
status=0
DISPLAY=:65000 DAYRING_DISPLAY=window "$program" one.log one.ini \
    < /dev/null > nodisplay.out 2> nodisplay.err || status=$?
[ "$status" -eq 255 ] || fail "no display: status $status, expected 255"
[ "$(wc -l < nodisplay.err)" -eq 1 ] || fail "no display: expected one line on standard error"
rm -f nodisplay.out nodisplay.err

# --- Xvfb on a free display, or skip when it cannot start at all. ---
if ! command -v Xvfb > /dev/null; then
    echo "window_test: skipped, Xvfb is not installed"
    exit 0
fi
Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp 5> "$work/display" 2> "$work/xvfb.log" &
xvfb_pid=$!
xvfb_started() { test -s "$work/display" || ! kill -0 "$xvfb_pid" 2> /dev/null; }
if ! wait_until "$patience" xvfb_started || ! test -s "$work/display"; then
    echo "window_test: skipped, Xvfb could not start: $(tail -n 1 "$work/xvfb.log")"
    exit 0
fi
export DISPLAY=":$(cat "$work/display")"

# No session bus named, as on a bare X server: the window must not launch one (libdbus would
# fork dbus-launch, found on the PATH, from the threaded program). A dbus-launch of the test's
# own tells if it is ever run.
unset DBUS_SESSION_BUS_ADDRESS
mkdir -p "$work/bin"
printf '#!/bin/sh\ntouch "%s/dbus-launched"\nexit 1\n' "$work" > "$work/bin/dbus-launch"
chmod +x "$work/bin/dbus-launch"
export PATH="$work/bin:$PATH"

# The close request a window manager sends (WM_DELETE_WINDOW); Xvfb has no window manager.
cat > close_request.c << 'EOF'
#include <X11/Xlib.h>
#include <stdlib.h>
int main(int argc, char** argv) {
    Display* display = XOpenDisplay(NULL);
    if (display == NULL || argc != 2) return 1;
    XEvent event = {0};
    event.xclient.type = ClientMessage;
    event.xclient.window = (Window)strtoul(argv[1], NULL, 0);
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = XInternAtom(display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
    XCloseDisplay(display);
    return 0;
}
EOF
cc -o close_request close_request.c -lX11 || fail "cannot build the close-request helper"

# Three days: a pause at each of the two day changes, then the final wait.
printf 'SCREEN 12\r\nRADIUS 60\r\nSTARTX 120\r\nSTARTY 120\r\nXOFFSET 140\r\nYOFFSET 90\r\n' > days.ini
printf 'LINECOLOR 14\r\nHOURCOL 11\r\nOLDHOURCOL 8\r\nBRRED ERROR\r\nBRGREEN login\r\n' >> days.ini
for day in 01 02 03; do
    for hour in 00 03 06 08 09 12 12 12 15 18 21 23; do
        printf '01/%s/26 %s:%s:00 host %s\r\n' "$day" "$hour" "$day" \
            "$([ "$hour" = 12 ] && echo ERROR disk || echo login ok)"
    done
done > days.log

# The program in a pseudo-terminal, so that standard input is no redirected key source: keys
# come from the window. The terminal's input is held open and never typed into.
mkfifo hold
exec {hold_fd}<> hold
start_in_window() {  # name, log, config
    rm -f "$1.png"
    DAYRING_DISPLAY=window DAYRING_SNAPSHOT="$work/$1.png" \
        script -qec "$(printf '%q ' "$program" "$2" "$3")" /dev/null \
        <&"$hold_fd" > "$1.out" 2> "$1.err" &
    run_pid=$!
}
finished() {  # waits for the run to end and gives its status
    local status=0
    wait_until "$patience" bash -c "! kill -0 $run_pid 2> /dev/null" || fail "the program did not end"
    wait "$run_pid" || status=$?
    run_pid=""
    return "$status"
}
# The window shown: it exists, unmapped, a moment before it shows.
window_id() { xdotool search --onlyvisible --name '^DAYRING - ' 2> /dev/null | head -n 1; }
window_shown() { [ -n "$(window_id)" ]; }
# The window opens while the program draws and waits: a key wait may begin before it shows.
await_window() { wait_until "$patience" window_shown || fail "no window"; }
snapshot_id() { stat -c %i "$work/$1.png" 2> /dev/null || echo none; }
# Waits until the snapshot of the key wait after the one identified by $2 is written.
next_wait() {  # name, previous snapshot id
    wait_until "$patience" bash -c "[ \"\$(stat -c %i '$work/$1.png' 2> /dev/null || echo none)\" != '$2' ]" ||
        fail "$1: no new key wait"
}
keys() {  # types keys into the window
    local window
    await_window
    window=$(window_id)
    [ -n "$window" ] || fail "no window"
    xdotool windowfocus "$window" 2> /dev/null || true
    xdotool key --delay 20 "$@"
}
still_running() { kill -0 "$run_pid" 2> /dev/null || fail "$1: the program ended early"; }

# The same run with the none display and three keys on standard input.
printf 'abc' > three.keys
DAYRING_DISPLAY=none DAYRING_SNAPSHOT="$work/none.png" "$program" days.log days.ini \
    < three.keys > none.out 2> none.err || fail "none display: status $?"

# --- Keys pass the waits; the final picture equals the none display's; PrintScreen saves the
# --- picture, into the desktop's picture folder, without ending the wait; Alt+Enter is not a
# --- key either. ---
export HOME="$work/home"
unset XDG_CONFIG_HOME DAYRING_SCREENSHOTS
mkdir -p "$HOME/.config" "$HOME/Bilder"
printf 'XDG_DESKTOP_DIR="$HOME/Desktop"\nXDG_PICTURES_DIR="$HOME/Bilder"\n' \
    > "$HOME/.config/user-dirs.dirs"
start_in_window keys days.log days.ini
next_wait keys none
first=$(snapshot_id keys)
# The title names the log as typed and the day drawn; once the wait has gone on a while without
# a key, it says that a key is wanted and how the window ends.
title() { xdotool getwindowname "$(window_id)" 2> /dev/null; }
title_is() { [ "$(title)" = "$1" ]; }
title_starts() { [[ "$(title)" == "$1"* ]]; }
wait_until "$patience" title_starts "DAYRING - days.log - day 01" ||
    fail "the title is \"$(title)\", not the log and its day"
wait_until "$patience" title_is \
    "DAYRING - days.log - day 01 - waiting for a key: any key goes on, closing the window ends" ||
    fail "the title is \"$(title)\", without the hint of the unanswered wait"
keys Print
shots="$HOME/Bilder"
wait_until "$patience" test -f "$shots/dayring-001.png" || fail "PrintScreen saved no dayring-001.png"
keys Print alt+Return alt+Return
wait_until "$patience" test -f "$shots/dayring-002.png" || fail "a second PrintScreen saved no dayring-002.png"
cmp -s "$shots/dayring-001.png" keys.png || fail "the screenshot differs from the picture at the wait"
cmp -s "$shots/dayring-001.png" "$shots/dayring-002.png" || fail "two screenshots of one picture differ"
[ -z "$(ls -A "$work" | grep -i 'dayring-.*png')" ] || fail "a screenshot was left in the working directory"
[ "$(snapshot_id keys)" = "$first" ] || fail "PrintScreen or Alt+Enter passed a key wait"
still_running keys
keys space
next_wait keys "$first"
second=$(snapshot_id keys)
wait_until "$patience" title_starts "DAYRING - days.log - day 02" || fail "the title did not follow the day"
keys Return
next_wait keys "$second"
still_running keys
keys x
finished || fail "keys: status $?"
cmp -s keys.png none.png || fail "the window's final picture differs from the none display's"
[ ! -e "$shots/dayring-003.png" ] || fail "an extra screenshot was saved"

# --- F5 is one key: F5 and a letter typed at the first pause pass both pauses, and the
# --- program then waits at its final wait. ---
start_in_window f5 days.log days.ini
next_wait f5 none
keys F5 a
wait_until "$patience" bash -c "cmp -s '$work/f5.png' '$work/none.png'" ||
    fail "F5 and a letter did not pass the two pauses"
still_running f5
keys q
finished || fail "F5: status $?"

# --- Closing the window in the middle of a wait ends the program normally. ---
start_in_window close days.log days.ini
next_wait close none
still_running close
await_window
./close_request "$(window_id)" || fail "cannot send the close request"
finished || fail "close request: status $?"
cmp -s close.png none.png && fail "the close request went past the pauses"

# --- Closing the window in the middle of drawing ends the program normally: the log comes
# --- through a pipe that stays open, so the program is still drawing when the request comes
# --- and can only end through it. ---
printf 'SCREEN 12\r\nENDDAYPAUSE 0\r\n' > drawing.ini
mkfifo drawing.log
exec {log_fd}<> drawing.log
printf '01/05/26 00:00:00 first\r\n' >&"$log_fd"
start_in_window drawing drawing.log drawing.ini
wait_until "$patience" window_shown || fail "drawing: no window"
./close_request "$(window_id)" || fail "cannot send the close request"
# More records to draw; the writer stops when the program has stopped reading.
(for minute in $(seq 0 30000); do
    printf '01/05/26 %02d:%02d:00 record\r\n' $((minute / 60 % 24)) $((minute % 60))
done >&"$log_fd") 2> /dev/null &
writer_pid=$!
finished || fail "close request while drawing: status $?"
kill "$writer_pid" 2> /dev/null || true

# --- A run whose keys all wait on standard input may end before its window has opened: it
# --- ends normally, with the none display's picture, and nothing on standard error. ---
rm -f early.png
DAYRING_DISPLAY=window DAYRING_SNAPSHOT="$work/early.png" "$program" days.log days.ini \
    < three.keys > early.out 2> early.err || fail "a run ending early: status $?"
cmp -s early.png none.png || fail "a run ending early: the picture differs from the none display's"
[ ! -s early.err ] || fail "a run ending early wrote on standard error"

# --- A window started with /dev/null as its input (as from a launcher): the end of that input
# --- ends nothing, and the window's keys pass the pauses and the final wait. ---
rm -f devnull.png
DAYRING_DISPLAY=window DAYRING_SNAPSHOT="$work/devnull.png" "$program" days.log days.ini \
    < /dev/null > devnull.out 2> devnull.err &
run_pid=$!
next_wait devnull none
first=$(snapshot_id devnull)
still_running devnull
keys space
next_wait devnull "$first"
second=$(snapshot_id devnull)
keys Return
next_wait devnull "$second"
still_running devnull
keys x
finished || fail "input /dev/null: status $?"
cmp -s devnull.png none.png || fail "input /dev/null: the final picture differs from the none display's"

# --- A log that stalls: while it waits, the picture drawn so far is in the window and in the
# --- snapshot, and closing the window ends the run at once, the log still open. ---
window_drawn() {  # the window's content holds more than black
    local id
    id=$(window_id)
    [ -n "$id" ] && [ "$(import -window "$id" png:- 2> /dev/null |
        convert png:- -format '%[fx:mean>0]' info: 2> /dev/null)" = 1 ]
}
printf 'SCREEN 12\r\nRADIUS 100\r\nSTARTX 320\r\nSTARTY 240\r\nLINECOLOR 15\r\n' > stall.ini
mkfifo stall.log
exec {stall_fd}<> stall.log
for hour in 00 03 06 09 12 15 18 21; do
    printf '01/05/26 %s:00:00 record\r\n' "$hour"
done >&"$stall_fd"
start_in_window stall stall.log stall.ini
wait_until "$patience" test -f stall.png || fail "stall: no snapshot while the log waits"
wait_until "$patience" window_drawn || fail "stall: the window shows no picture while the log waits"
still_running stall
./close_request "$(window_id)" || fail "cannot send the close request"
finished || fail "stall: closing the window: status $?"

# --- At every wait the window shows that wait's picture before the program waits for the key,
# --- the first wait's too, while the window has just grown to its first size; in several
# --- modes, on the renderer chosen by itself (SDL's software one on Xvfb, which offers no
# --- direct rendering), on the GL renderer named and on the software one named. The window's
# --- content, scaled to the mode's size, is compared with the wait's snapshot: it must be much
# --- nearer to it than a black window is. On Xvfb the renderer chosen by itself loads no GL
# --- driver, which draws on the processor there anyway; the GL renderer named does. ---
nearness() {  # RMSE of two pictures of one size, as a fraction
    compare -metric RMSE "$1" "$2" null: 2>&1 | sed -n 's/.*(\(.*\)).*/\1/p'
}
window_shows_snapshot() {  # name
    local size grab black far near
    size=$(identify -format '%wx%h' "$work/$1.png") || return 1
    grab="$work/$1.grab.png"
    black="$work/$1.black.png"
    import -window "$(window_id)" png:- 2> /dev/null | convert png:- -resize "$size!" "$grab" ||
        return 1
    convert -size "$size" xc:black "$black"
    far=$(nearness "$work/$1.png" "$black")
    near=$(nearness "$work/$1.png" "$grab")
    awk -v far="$far" -v near="$near" 'BEGIN { exit !(far > 0 && near < far / 2) }'
}
# The program's own process under the run's script (its child, or a shell's child), by its
# executable.
program_pid() {
    local exe child pid
    exe=$(readlink -f "$program")
    for child in $(pgrep -P "$run_pid"); do
        for pid in "$child" $(pgrep -P "$child"); do
            [ "$(readlink -f "/proc/$pid/exe" 2> /dev/null)" = "$exe" ] && { echo "$pid"; return; }
        done
    done
    return 1
}
maps() {  # what the program's address space maps, into the file named
    local pid
    pid=$(program_pid) || fail "the program's process is not found"
    cp "/proc/$pid/maps" "$1"
}
gl_driver_loaded() {
    maps "$work/maps"
    grep -q '/dri/\|libGLX_mesa' "$work/maps"
}
for renderer in "" opengl software; do
    for mode in 12 13 9; do
        name="waits${mode}${renderer}"
        sed "s/^SCREEN 12/SCREEN $mode/" days.ini > "$name.ini"
        rm -f "$name.png"
        SDL_RENDER_DRIVER=$renderer DAYRING_DISPLAY=window DAYRING_SNAPSHOT="$work/$name.png" \
            script -qec "$(printf '%q ' "$program" days.log "$name.ini")" /dev/null \
            <&"$hold_fd" > "$name.out" 2> "$name.err" &
        run_pid=$!
        previous=none
        for wait in 1 2 3; do
            next_wait "$name" "$previous"
            previous=$(snapshot_id "$name")
            # The snapshot is written once the window shows the picture: no waiting here.
            window_shown || fail "$name: at wait $wait the snapshot came before the window"
            window_shows_snapshot "$name" ||
                fail "$name: at wait $wait the window does not show the wait's picture"
            if [ "$wait" = 1 ]; then
                case $renderer in
                    "") ! gl_driver_loaded || fail "$name: a GL driver was loaded on Xvfb" ;;
                    opengl) gl_driver_loaded || fail "$name: the GL renderer named loaded no GL driver" ;;
                esac
            fi
            keys space
        done
        finished || fail "$name: status $?"
    done
done

# --- The window's failures are the program's own: a GL driver that cannot load leaves SDL's
# --- software renderer, which shows the picture; a window killed by its X server and a server
# --- that goes away each end the run through its end sequence, with one line and status 255,
# --- the snapshot written and no temporary file left. ---
start_gl() {  # name: the days in a window whose GL renderer is asked for, its driver not there
    rm -f "$1.png"
    SDL_RENDER_DRIVER=opengl LIBGL_DRIVERS_PATH=/nonexistent DAYRING_DISPLAY=window \
        DAYRING_SNAPSHOT="$work/$1.png" \
        script -qec "$(printf '%q ' "$program" days.log days.ini)" /dev/null \
        <&"$hold_fd" > "$1.out" 2> "$1.err" &
    run_pid=$!
}
start_gl software
next_wait software none
wait_until "$patience" window_drawn || fail "software: the window shows no picture"
still_running software
xdotool windowkill "$(window_id)" || fail "cannot kill the window"
status=0
finished || status=$?
[ "$status" -eq 255 ] || fail "a killed window: status $status, not 255"
grep -q "dayring: the display went away" software.out software.err ||
    fail "a killed window: no line says the display went away"
! grep -q "X connection to .* broken" software.out software.err ||
    fail "a killed window ended through Xlib's own exit"
read_png_picture_ok() { identify "$work/$1.png" > /dev/null 2>&1; }
read_png_picture_ok software || fail "a killed window: no snapshot"
[ -z "$(ls -A "$work" | grep '^\.dayring-snapshot')" ] || fail "a temporary file was left"

Xvfb -displayfd 6 -screen 0 800x600x24 -nolisten tcp 6> "$work/display2" 2> "$work/xvfb2.log" &
second_xvfb=$!
if wait_until "$patience" test -s "$work/display2"; then
    main_display=$DISPLAY
    export DISPLAY=":$(cat "$work/display2")"
    start_in_window lost days.log days.ini
    next_wait lost none
    await_window
    still_running lost
    kill "$second_xvfb"
    status=0
    finished || status=$?
    wait "$second_xvfb" 2> /dev/null || true
    export DISPLAY=$main_display
    [ "$status" -eq 255 ] || fail "a lost X server: status $status, not 255"
    grep -q "dayring: the display went away" lost.out lost.err ||
        fail "a lost X server: no line says the display went away"
    [ -z "$(ls -A "$work" | grep '^\.dayring-snapshot')" ] || fail "a temporary file was left"
else
    kill "$second_xvfb" 2> /dev/null || true
    echo "window_test: a second Xvfb could not start; the lost-server run is skipped"
fi

# --- The window under limits on the address space, where storage runs out somewhere in its
# --- start (the X library's locale, the GL driver, the window's thread) or in the drawing: every
# --- run ends by itself with the picture or a report, never by a signal. Below about 26 MiB
# --- the program cannot even be loaded (status 127, the loader's own line). ---
if grep -qa __asan_init "$program"; then
    echo "window_test: a sanitizer build cannot start under these limits; the sweep is skipped"
else
    printf '%0500d' 0 | tr 0 ' ' > many.keys
    for stack in "" "ulimit -s 2048;"; do
        for mib in $(seq 24 2 64); do
            name="limit${mib}${stack:+s}"
            status=0
            (eval "$stack ulimit -v $((mib * 1024))"
                exec env DAYRING_DISPLAY=window "$program" days.log days.ini) \
                < many.keys > "$name.out" 2> "$name.err" || status=$?
            case $status in
                0) ;;
                255) grep -aq "in module DAYRING\|^dayring: " "$name.out" "$name.err" ||
                    fail "$name: status 255 without a report" ;;
                127) grep -q "error while loading shared libraries" "$name.err" ||
                    fail "$name: status 127 without the loader's line" ;;
                *) fail "under ${stack}ulimit -v $((mib * 1024)): status $status" ;;
            esac
            rm -f "$name.out" "$name.err"
        done
    done
fi

[ ! -e "$work/dbus-launched" ] || fail "the window launched a D-Bus session (dbus-launch was run)"
echo "window_test: all passed"
