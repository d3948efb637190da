# Helpers of the shell-driven tests, sourced by them (this folder is not run as tests itself).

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
