# The program on a real terminal: runs in detached panes of a tmux server of the test's own, on
# the socket $socket. Each run has a name, $current, and leaves its files in $work as
# $current.status, $current.stderr, $current.stty-before and $current.stty-after. A failure is
# counted in $failures and the test goes on.
# shellcheck source=common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

export LANG=C.UTF-8 LC_ALL=C.UTF-8
tmux_() { tmux -L "$socket" -f /dev/null "$@"; }

# Ends every pane's processes, whatever they ignore, and then the test's own tmux server.
kill_panes() {
    command -v tmux > /dev/null || return 0
    local pid
    for pid in $(tmux_ list-panes -a -F '#{pane_pid}' 2> /dev/null); do kill_tree "$pid"; done
    tmux_ kill-server 2> /dev/null || true
}

failures=0
current=""
# Reports a failure of the current run with what its pane shows and its standard error.
fail() {
    echo "FAIL ($current): $*" >&2
    if [ -n "$current" ] && tmux_ has-session -t "$current" 2>/dev/null; then
        echo "--- the pane shows:" >&2
        tmux_ capture-pane -p -t "$current" >&2 || true
    fi
    [ -s "$work/$current.stderr" ] && { echo "--- standard error:" >&2; cat "$work/$current.stderr" >&2; }
    failures=$((failures + 1))
}

pane_format() { tmux_ display-message -p -t "$current" "$1"; }
screen() { tmux_ capture-pane -p -t "$current"; }
ended() { [ -s "$work/$current.status" ]; }

# Two `stty -a` files agree but for the size, which may have changed on purpose.
same_stty() {
    local size='s/rows [0-9]*; columns [0-9]*; //'
    diff <(sed "$size" "$1") <(sed "$size" "$2") >&2
}
# The terminal as it was before: main screen, cursor shown, the same settings.
# The program's last bytes may reach the pane after the shell has gone on: wait for them.
main_screen() { [ "$(pane_format '#{alternate_on}')" = 0 ]; }
cursor_shown() { [ "$(pane_format '#{cursor_flag}')" = 1 ]; }
check_restored() {
    wait_until "$patience" main_screen || fail "still on the alternate screen"
    wait_until "$patience" cursor_shown || fail "the cursor is still hidden"
    wait_until "$patience" test -s "$work/$current.stty-after" || fail "no stty after the run"
    same_stty "$work/$current.stty-before" "$work/$current.stty-after" ||
        fail "stty -a differs after the run"
}
