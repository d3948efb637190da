# Helpers of the shell-driven tests, sourced by them (this folder is not run as tests itself).

# The longest a test waits for an event: long enough for a machine under load (a sanitizer build
# beside other work). A wait ends as soon as its event comes, so a long bound costs nothing when
# all is well.
patience=300

# Polls a condition every tenth of a second for at most $1 seconds.
wait_until() {
    local limit=$1
    shift
    local deadline=$((SECONDS + limit))
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}

# Two PNG files hold the same picture: the same size and the same colour at every pixel. Their
# text labels may differ, since they name the log as it was given.
same_picture() {
    local size_a size_b
    size_a=$(identify -format '%wx%h' "$1" 2>/dev/null) || return 1
    size_b=$(identify -format '%wx%h' "$2" 2>/dev/null) || return 1
    [ "$size_a" = "$size_b" ] && cmp -s <(convert "$1" rgb:-) <(convert "$2" rgb:-)
}

# Ends a process the test started and everything it started in turn: the process is stopped
# first, so that it starts nothing more, then its children are ended the same way, then it.
# Those that were the test's own children are reaped by the test's `wait`.
kill_tree() {
    local child
    kill -STOP "$1" 2> /dev/null || return 0
    for child in $(pgrep -P "$1"); do kill_tree "$child"; done
    kill -KILL "$1" 2> /dev/null || true
}
