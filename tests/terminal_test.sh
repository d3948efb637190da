#!/usr/bin/env bash
# The program on a real terminal: a detached tmux pane of fixed size runs it with the terminal
# display, and the pane is read back for the picture, the exit status and the terminal as the
# program left it (alternate screen, cursor, `stty -a`).
#
#   bash tests/terminal_test.sh PROGRAM SOURCE_DIR
#
# With DAYRING_TERMINAL_CAPTURE=FILE.png it also writes the example's final picture as the
# pane showed it, cell by cell, to FILE.png (how docs/terminal.png is made).
set -euo pipefail

program=$(realpath "$1")
source_dir=$(realpath "$2")
examples=$source_dir/examples
work=$(mktemp -d)
socket=dayring-terminal-test-$$
columns=120
rows=40

source "$source_dir/tests/lib/tmux.sh"
writer=""
cleanup() {
    [ -n "$writer" ] && kill_tree "$writer"
    kill_panes
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Draws a capture-pane -e text as a PNG, each cell 8 x 16 pixels: block symbols as the
# rectangles they fill, any other character as a small box in its colour.
#   ansi_to_png CAPTURE PNG COLUMNS
ansi_to_png() {
    python3 - "$@" <<'PYTHON'
import re, struct, sys, zlib

CELL_W, CELL_H = 8, 16
# Block elements as filled rectangles of the cell, in eighths: (x0, y0, x1, y1).
HALF = {"▀": [(0, 0, 8, 4)], "▄": [(0, 4, 8, 8)], "▌": [(0, 0, 4, 8)], "▐": [(4, 0, 8, 8)],
        "█": [(0, 0, 8, 8)], "▔": [(0, 0, 8, 1)], "▕": [(7, 0, 8, 8)]}
QUADS = {"▘": "1000", "▝": "0100", "▖": "0010", "▗": "0001", "▚": "1001", "▞": "0110",
         "▙": "1011", "▛": "1110", "▜": "1101", "▟": "0111"}
for ch, bits in QUADS.items():
    corners = [(0, 0, 4, 4), (4, 0, 8, 4), (0, 4, 4, 8), (4, 4, 8, 8)]
    HALF[ch] = [c for c, b in zip(corners, bits) if b == "1"]
for k in range(1, 8):
    HALF[chr(0x2580 + k)] = [(0, 8 - k, 8, 8)]   # lower eighths
    HALF[chr(0x2590 - k)] = [(0, 0, k, 8)]       # left eighths

BASE16 = [(0, 0, 0), (170, 0, 0), (0, 170, 0), (170, 85, 0), (0, 0, 170), (170, 0, 170),
          (0, 170, 170), (170, 170, 170)]
BRIGHT16 = [(85, 85, 85), (255, 85, 85), (85, 255, 85), (255, 255, 85), (85, 85, 255),
            (255, 85, 255), (85, 255, 255), (255, 255, 255)]

def colour_256(n):
    if n < 8: return BASE16[n]
    if n < 16: return BRIGHT16[n - 8]
    if n < 232:
        n -= 16
        level = lambda v: 0 if v == 0 else 55 + 40 * v
        return (level(n // 36), level(n // 6 % 6), level(n % 6))
    g = 8 + 10 * (n - 232)
    return (g, g, g)

def cells(text):
    """Yields rows of (char, fg, bg) from capture-pane -e output."""
    fg = bg = None
    inverse = False
    for line in text.split("\n"):
        row = []
        for token in re.split(r"(\x1b\[[0-9;]*m)", line):
            if token.startswith("\x1b["):
                params = [int(p) if p else 0 for p in token[2:-1].split(";")]
                i = 0
                while i < len(params):
                    p = params[i]
                    if p == 0: fg = bg = None; inverse = False
                    elif p == 7: inverse = True
                    elif p == 27: inverse = False
                    elif p == 39: fg = None
                    elif p == 49: bg = None
                    elif 30 <= p <= 37: fg = BASE16[p - 30]
                    elif 40 <= p <= 47: bg = BASE16[p - 40]
                    elif 90 <= p <= 97: fg = BRIGHT16[p - 90]
                    elif 100 <= p <= 107: bg = BRIGHT16[p - 100]
                    elif p in (38, 48) and i + 1 < len(params):
                        if params[i + 1] == 2 and i + 4 < len(params):
                            c = tuple(params[i + 2:i + 5]); i += 4
                        elif params[i + 1] == 5 and i + 2 < len(params):
                            c = colour_256(params[i + 2]); i += 2
                        else:
                            c = None
                        if p == 38: fg = c
                        else: bg = c
                    i += 1
            else:
                for ch in token:
                    f = fg or (192, 192, 192)
                    b = bg or (0, 0, 0)
                    row.append((ch, b, f) if inverse else (ch, f, b))
        yield row

def render(text, columns):
    rows = list(cells(text.rstrip("\n")))
    width = max([columns] + [len(r) for r in rows]) * CELL_W
    height = len(rows) * CELL_H
    pixels = [bytearray(b"\0" * (width * 3)) for _ in range(height)]
    def fill(x0, y0, x1, y1, c):
        for y in range(y0, y1):
            line = pixels[y]
            line[x0 * 3:x1 * 3] = bytes(c) * (x1 - x0)
    for r, row in enumerate(rows):
        for col, (ch, f, b) in enumerate(row):
            x, y = col * CELL_W, r * CELL_H
            fill(x, y, x + CELL_W, y + CELL_H, b)
            if ch == " ": continue
            for (x0, y0, x1, y1) in HALF.get(ch, [(2, 2, 6, 6)]):
                fill(x + x0 * CELL_W // 8, y + y0 * CELL_H // 8,
                     x + x1 * CELL_W // 8, y + y1 * CELL_H // 8, f)
    return width, height, pixels

def write_png(path, width, height, pixels):
    raw = b"".join(b"\0" + bytes(line) for line in pixels)
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        out.write(chunk(b"IEND", b""))

with open(sys.argv[1], encoding="utf-8", errors="replace") as source:
    write_png(sys.argv[2], *render(source.read(), int(sys.argv[3])))
PYTHON
}

# --- No terminal on standard output: one line on standard error, 255, nothing drawn. --------
(cd "$examples" && DAYRING_DISPLAY=terminal "$program" PC.LOG DAYRING.INI \
    </dev/null >"$work/redirected.out" 2>"$work/redirected.err") && status=0 || status=$?
current=redirected
[ "$status" -eq 255 ] || fail "status $status, not 255"
[ "$(wc -l <"$work/redirected.err")" -eq 1 ] || fail "standard error is not one line"
[ ! -s "$work/redirected.out" ] || fail "something was written to standard output"

if ! command -v tmux >/dev/null; then
    echo "tmux is not installed: the real-terminal runs are skipped"
    [ "$failures" -eq 0 ]
    exit
fi

# --- Fixtures ---------------------------------------------------------------------------------

# A dial in the lower right that fails on its second day: the centre's x wraps round to
# -32736, and the ring points left of it lie beyond -32768 ("Overflow"). The top left of
# the screen stays empty until the error report is drawn there.
mkdir -p "$work/overflow"
printf '%s\r\n' 'SCREEN 12' 'STARTX 400' 'STARTY 300' 'RADIUS 100' 'HOURCOL 11' \
    'OLDHOURCOL 8' 'LINECOLOR 15' 'ENDDAYPAUSE 1' 'XOFFSET 32400' >"$work/overflow/ERR.INI"
for hour in 00 03 06 09 12 15 18 21; do
    printf '03/09/26 %s:00:00 record\r\n' "$hour"
done >"$work/overflow/ERR.LOG"
printf '03/10/26 00:00:00 next day\r\n' >>"$work/overflow/ERR.LOG"

# Runs in the pane: notes the terminal's settings, runs the program in the foreground (so the
# terminal is its standard input and output), then notes its status and the settings again.
cat >"$work/pane.sh" <<'EOF'
name=$1
shift
stty -a >"$name.stty-before"
sh -c 'echo $$ >"$0.pid"; exec "$@"' "$name" "$@" 2>"$name.stderr"
echo $? >"$name.status"
stty -a >"$name.stty-after"
exec sleep 600
EOF

# Starts a run in its own pane, from directory $2, with the environment words before "--".
start() {
    current=$1
    local directory=$2
    shift 2
    local settings=()
    while [ "$1" != "--" ]; do
        settings+=("$1")
        shift
    done
    shift
    tmux_ new-session -d -s "$current" -x "$columns" -y "$rows" -c "$directory" \
        env -u DISPLAY -u WAYLAND_DISPLAY -u DAYRING_DISPLAY -u TMUX TERM=xterm-256color \
        "${settings[@]}" bash --noprofile --norc "$work/pane.sh" "$work/$current" "$program" "$@"
}

# Cells that are not blank, below the first row.
drawn_cells() { screen | tail -n +2 | tr -d ' \n' | wc -m; }
picture_shown() { [ "$(drawn_cells)" -gt 20 ]; }
stable_screen() {
    local a b
    a=$(tmux_ capture-pane -e -p -t "$current")
    sleep 0.3
    b=$(tmux_ capture-pane -e -p -t "$current")
    [ "$a" = "$b" ] && [ "$(pane_format '#{alternate_on}')" = 1 ]
}
waiting_or_ended() { ended || stable_screen; }
hint_row_shown() { screen | tail -n 1 | grep -q '^Waiting for a key: any key goes on'; }
changed_or_ended() { ended || [ "$(tmux_ capture-pane -e -p -t "$current")" != "$(cat "$work/example.last")" ]; }

# --- The example, chosen without DAYRING_DISPLAY: no window, so the terminal. ---------------
start example "$examples" -- PC.LOG DAYRING.INI
if wait_until "$patience" picture_shown; then
    [ "$(pane_format '#{alternate_on}')" = 1 ] || fail "the picture is not on the alternate screen"
    [ "$(pane_format '#{cursor_flag}')" = 0 ] || fail "the cursor shows over the picture"
    # A wait that goes on without a key says so on the last row, under the picture.
    wait_until "$patience" hint_row_shown || fail "no hint on the last row at an unanswered wait"
    # One key for each pause and the final wait, each sent once the picture stands still; the
    # next is sent only after the picture has moved on.
    for _ in $(seq 1 30); do
        wait_until "$patience" waiting_or_ended || { fail "the picture never stood still"; break; }
        ended && break
        tmux_ capture-pane -e -p -t "$current" >"$work/example.last"
        tmux_ send-keys -t "$current" Space
        wait_until "$patience" changed_or_ended || { fail "a key changed nothing"; break; }
    done
    if wait_until "$patience" ended; then
        [ "$(cat "$work/example.status")" = 0 ] || fail "status $(cat "$work/example.status"), not 0"
        check_restored
        if [ -n "${DAYRING_TERMINAL_CAPTURE:-}" ]; then
            ansi_to_png "$work/example.last" "$DAYRING_TERMINAL_CAPTURE" "$columns"
        fi
    else
        fail "the program did not end after its key waits"
    fi
else
    fail "no picture in the pane"
fi

# --- The log from a pipe with -: standard input is the log, the keys come from the terminal. ---
printf 'xxxxxxxx' >"$work/piped.keys"
(cd "$examples" && DAYRING_DISPLAY=none DAYRING_SNAPSHOT="$work/piped-none.png" "$program" \
    PC.LOG DAYRING.INI <"$work/piped.keys" >/dev/null) || fail "the example without a display"
real_program=$program
program=/bin/sh
start piped "$examples" DAYRING_SNAPSHOT="$work/piped.png" -- \
    -c 'cat PC.LOG | exec "$0" - DAYRING.INI' "$real_program"
program=$real_program
if wait_until "$patience" picture_shown; then
    for _ in $(seq 1 30); do
        wait_until "$patience" waiting_or_ended || { fail "the piped picture never stood still"; break; }
        ended && break
        tmux_ capture-pane -e -p -t "$current" >"$work/example.last"
        tmux_ send-keys -t "$current" Space
        wait_until "$patience" changed_or_ended || { fail "a key typed in the terminal changed nothing"; break; }
    done
    if wait_until "$patience" ended; then
        [ "$(cat "$work/piped.status")" = 0 ] || fail "piped: status $(cat "$work/piped.status")"
        check_restored
        same_picture "$work/piped.png" "$work/piped-none.png" ||
            fail "the log from a pipe, passed by terminal keys, draws a different picture"
    else
        fail "the piped run did not end after its key waits"
    fi
else
    fail "no picture in the pane from a piped log"
fi

# --- A run-time error during the drawing: the report on the picture, then on the screen. ----
start overflow "$work/overflow" DAYRING_DISPLAY=terminal -- ERR.LOG ERR.INI
# Rows near the top, where the report will stand; the dial is drawn lower down.
top_cells() { screen | sed -n "1,$((rows / 4))p" | tr -d ' \n' | wc -m; }
report_drawn() { [ "$(top_cells)" -gt 30 ]; }
# Cells below the pane's first 40 rows: none until it grows and the picture is drawn again.
added_row_cells() { screen | sed -n "$((rows + 1)),\$p" | tr -d ' \n' | wc -m; }
grown_picture() { [ "$(added_row_cells)" -gt 20 ]; }
if wait_until "$patience" picture_shown && wait_until "$patience" waiting_or_ended && ! ended; then
    [ "$(top_cells)" -eq 0 ] || fail "the top of the picture is not empty before the error"
    # A larger terminal during a wait: the picture is drawn again, larger, the dial's lower
    # half in the rows the pane gained.
    tmux_ resize-window -t "$current" -x 160 -y 60
    wait_until "$patience" grown_picture || fail "no larger picture after a resize"
    tmux_ send-keys -t "$current" Space  # past the day's pause, into the error
    if wait_until "$patience" report_drawn; then
        [ "$(pane_format '#{alternate_on}')" = 1 ] || fail "the picture was left before the key"
        ! screen | grep -q "Overflow" || fail "the report was written raw over the picture"
        ended && fail "the program did not wait for a key after the error"
        tmux_ send-keys -t "$current" Space
        if wait_until "$patience" ended; then
            [ "$(cat "$work/overflow.status")" = 255 ] ||
                fail "status $(cat "$work/overflow.status"), not 255"
            check_restored
            screen | grep -q "^Overflow in module DAYRING  at address [0-9A-F]\{4\}:[0-9A-F]\{4\}" ||
                fail "the report is not on the normal screen after the picture"
            # Nothing of the picture came along, though the pane was resized meanwhile.
            ! screen | grep -v -e "^Overflow in module" -e "^Press any key" | grep -q '[^ ]' ||
                fail "the normal screen holds more than the report"
        else
            fail "the program did not end after the key"
        fi
    else
        fail "no report drawn on the picture"
    fi
else
    fail "the first day was not drawn and paused"
fi

# --- SIGTERM while drawing: the log is a pipe that never ends. ---------------------------------
mkfifo "$work/endless.log"
cp "$work/overflow/ERR.INI" "$work/endless.ini"
start endless "$work" DAYRING_DISPLAY=terminal -- endless.log endless.ini
# Records in bursts, without end: the program is always drawing, or waiting for more of the log.
(
    while :; do
        awk 'BEGIN { for (i = 0; i < 2000; i++)
                         printf "03/09/26 %02d:%02d:00 record\r\n", int(i / 60) % 24, i % 60 }'
        sleep 0.1
    done
) >"$work/endless.log" &
writer=$!
if wait_until "$patience" picture_shown; then
    ended && fail "the program ended before the log did"
    kill -TERM "$(cat "$work/endless.pid")"
    if wait_until "$patience" ended; then
        check_restored
    else
        fail "SIGTERM did not end the program"
    fi
else
    fail "no picture drawn from the pipe"
fi
kill "$writer" 2>/dev/null || true
writer=""

# --- A log that stalls: the picture drawn so far shows while it waits; one Ctrl-C is a key that
# --- answers the next wait; three in a row end the run normally and restore the terminal. The
# --- log is a FIFO, named or read through - (standard input then being the terminal). ---
printf '%s\r\n' 'SCREEN 12' 'STARTX 320' 'STARTY 240' 'RADIUS 150' 'XOFFSET 0' 'YOFFSET 0' \
    'RADIUSCHG -60' 'HOURCOL 11' 'OLDHOURCOL 8' 'LINECOLOR 15' >"$work/live.ini"
pane_changed() { ended || [ "$(tmux_ capture-pane -e -p -t "$current")" != "$(cat "$work/$current.last")" ]; }
# live_session NAME ARGUMENT...: the program run with these arguments in $work, where the FIFO
# NAME.log has the first day's records and then stalls.
live_session() {
    local name=$1
    shift
    mkfifo "$work/$name.log"
    exec {live_fd}<>"$work/$name.log"
    for hour in 00 03 06 09 12 15 18 21; do
        printf '03/09/26 %s:00:00 record\r\n' "$hour"
    done >&"$live_fd"
    local real_program=$program
    program=/bin/sh
    start "$name" "$work" DAYRING_DISPLAY=terminal -- -c "$1" "$real_program"
    program=$real_program
    if wait_until "$patience" picture_shown && wait_until "$patience" waiting_or_ended && ! ended; then
        tmux_ capture-pane -e -p -t "$current" >"$work/$current.last"
        # Typed while the log stalls, the Ctrl-C waits for the pause of the next day.
        tmux_ send-keys -t "$current" C-c
        printf '03/10/26 06:00:00 next day\r\n' >&"$live_fd"
        wait_until "$patience" pane_changed || fail "the Ctrl-C did not answer the day's pause"
        ended && fail "one Ctrl-C ended the run"
        wait_until "$patience" waiting_or_ended
        tmux_ send-keys -t "$current" C-c C-c C-c
        if wait_until "$patience" ended; then
            [ "$(cat "$work/$current.status")" = 0 ] ||
                fail "status $(cat "$work/$current.status"), not 0"
            check_restored
        else
            fail "three Ctrl-C did not end the run"
        fi
    else
        fail "no picture while the log stalls"
    fi
    exec {live_fd}>&-
}
live_session live 'exec "$0" live.log live.ini'
live_session live-dash 'exec "$0" - live.ini < live-dash.log'

# --- No display, the terminal as standard input: a wait that goes on without a key is told on
# --- standard error; keys typed in the terminal pass the pauses and the final wait. ---
start none-hint "$examples" DAYRING_DISPLAY=none -- PC.LOG DAYRING.INI
if wait_until "$patience" grep -q '^dayring: waiting for a key: type any key' "$work/none-hint.stderr"; then
    for _ in 1 2 3 4 5; do tmux_ send-keys -t "$current" Space; done
    if wait_until "$patience" ended; then
        [ "$(cat "$work/none-hint.status")" = 0 ] || fail "status $(cat "$work/none-hint.status"), not 0"
    else
        fail "five keys did not end the run"
    fi
else
    fail "no hint on standard error at an unanswered wait"
fi
# --- Reads that never end before or without a picture: a configuration FIFO nobody writes, a
# --- configuration of /dev/zero, a stalled log with the none display. Three Ctrl-C end each
# --- run normally, the terminal restored; fewer leave it running. ---
raw_mode() { stty -a -F "$(pane_format '#{pane_tty}')" | grep -q -- "-icanon"; }
mkfifo "$work/silent.ini"
mkfifo "$work/stalled-none.log"
exec {stalled_fd}<>"$work/stalled-none.log"
printf '03/09/26 00:00:00 record\r\n' >&"$stalled_fd"
for case in "config-fifo: :PC.LOG $work/silent.ini" "config-zero: :PC.LOG /dev/zero" \
    "stalled-none:DAYRING_DISPLAY=none:$work/stalled-none.log $work/live.ini"; do
    name=${case%%:*}
    rest=${case#*:}
    setting=${rest%%:*}
    read -r -a arguments <<<"${rest#*:}"
    start "$name" "$examples" $setting -- "${arguments[@]}"
    if wait_until "$patience" raw_mode && ! ended; then
        tmux_ send-keys -t "$current" C-c C-c
        sleep 0.5
        ended && fail "two Ctrl-C ended the run"
        tmux_ send-keys -t "$current" C-c
        if wait_until "$patience" ended; then
            [ "$(cat "$work/$current.status")" = 0 ] ||
                fail "status $(cat "$work/$current.status"), not 0"
            check_restored
        else
            fail "three Ctrl-C did not end the run"
        fi
    else
        fail "the program did not start waiting"
    fi
    kill -KILL "$(cat "$work/$current.pid")" 2>/dev/null || true
done
exec {stalled_fd}>&-

[ "$failures" -eq 0 ] && echo "terminal tests passed"
[ "$failures" -eq 0 ]
