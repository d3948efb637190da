#!/usr/bin/env bash
# Every command line the README and the manual pages show runs as written: the README's from a
# scratch copy of the tree's examples (the programs of the build on the PATH), the manual
# pages' from a scratch install of the build (its prefix standing for /usr, a scratch home for
# ~), the files they stand for (old.log.gz, live.log, ...) made from the bundled example. Each
# runs headless, without a terminal (the first key wait that finds no key ends the run), in a
# session of its own that is killed and reaped afterwards. A command line shown in a document
# and not run here, or run here and no longer shown, fails the test: the two lists stay one.
#   bash tests/examples_test.sh PROGRAM SOURCE_DIR
set -euo pipefail

program=$(realpath "$1")
source_dir=$(realpath "$2")
build_dir=$(dirname "$program")
work=$(mktemp -d)
sessions=()
cleanup() {
    local session
    for session in "${sessions[@]}"; do kill -KILL -- "-$session" 2> /dev/null || true; done
    wait 2> /dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

source "$source_dir/tests/lib/common.sh"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
unset DISPLAY WAYLAND_DISPLAY DAYRING_DISPLAY DAYRING_SNAPSHOT DAYRING_FRAMES \
    DAYRING_FRAME_MINUTES DAYRING_ADAPTER DAYRING_SCREENSHOTS

# --- Where the examples run. ---
prefix="$work/usr"
cmake --install "$build_dir" --prefix "$prefix" > "$work/install.log" 2>&1 ||
    { cat "$work/install.log" >&2; fail "the build could not be installed into a scratch prefix"; }
export HOME="$work/home"
mkdir -p "$HOME"
top="$work/top"
mkdir -p "$top"
cp -r "$source_dir/examples" "$top/examples"

# The logs the examples stand for, made from the bundled one: a compressed log, a live log, one
# with Unix line ends, one with ISO dates and Unix line ends; LOG and CONFIG of the synopsis.
stand_ins() {
    local folder=$1 example="$source_dir/examples"
    gzip -c "$example/PC.LOG" > "$folder/old.log.gz"
    cp "$example/PC.LOG" "$folder/live.log"
    tr -d '\r' < "$example/PC.LOG" > "$folder/unix.log"
    sed -E 's|^([0-9]{2})/([0-9]{2})/([0-9]{2}) |20\3-\1-\2 |' "$folder/unix.log" > "$folder/iso.log"
    cp "$example/PC.LOG" "$folder/LOG"
    cp "$example/DAYRING.INI" "$folder/CONFIG"
}
examples="$work/examples"
cp -r "$source_dir/examples" "$examples"
stand_ins "$examples"

# --- Running one. ---
covered=()

# A process of ours that has not ended: there, and not a zombie waiting to be reaped.
running() {
    local state
    state=$(sed 's/.*) //' "/proc/$1/stat" 2> /dev/null | cut -d ' ' -f 1) || return 1
    [ -n "$state" ] && [ "$state" != Z ]
}

# example DOCUMENT FOLDER CHECK COMMAND: runs COMMAND with bash in FOLDER, standard input empty,
# and waits (with a bound no loaded machine reaches) for its end. CHECK: "status" (status 0), a
# file name (status 0 and the file made, not empty), "live:FILE" (a run that never ends, a log
# still being written: FILE, its snapshot, is written while the log keeps it waiting, then the
# session is ended, as closing the window would), "video" (status 0 and day.mp4 a playable
# video).
example() {
    local document=$1 folder=$2 check=$3 command=$4
    covered+=("$document: $command")
    local run="$work/run.$((${#covered[@]}))"
    local snapshot=""
    [[ $check == live:* ]] && snapshot=${check#live:}
    (cd "$folder" && exec env ${snapshot:+DAYRING_SNAPSHOT="$snapshot"} setsid bash -c "$command" \
        < /dev/null > "$run.out" 2> "$run.err") &
    local session=$!
    sessions+=("$session")
    session_over() { ! running "$session"; }
    if [ -n "$snapshot" ]; then
        wait_until 300 test -s "$folder/$snapshot" ||
            fail "$document: $command: no picture while it runs: $(head -c 300 "$run.err")"
        ! session_over || fail "$document: $command: ended, though it follows the log"
    else
        wait_until 600 session_over || fail "$document: $command: still running after 600 s"
    fi
    kill -KILL -- "-$session" 2> /dev/null || true
    local status=0
    { wait "$session"; } 2> /dev/null || status=$?
    case "$check" in
        live:*) ;;
        *) [ "$status" -eq 0 ] ||
            fail "$document: $command: status $status: $(head -c 300 "$run.out" "$run.err")" ;;
    esac
    ! grep -aq 'in module DAYRING' "$run.out" ||
        fail "$document: $command: reported $(tr -d '\r' < "$run.out" | head -c 300)"
    case "$check" in
        status | live:*) ;;
        video)
            local probe
            probe=$(ffprobe -v error -select_streams v:0 -count_frames \
                -show_entries stream=codec_name,pix_fmt,nb_read_frames -of csv=p=0 \
                "$folder/day.mp4") || fail "$document: $command: ffprobe cannot read day.mp4"
            [ "$probe" = "h264,yuv420p,$frames" ] ||
                fail "$document: $command: day.mp4 is \"$probe\", not h264,yuv420p,$frames"
            ;;
        *) [ -s "$folder/$check" ] || fail "$document: $command: made no $check" ;;
    esac
}

# not_run DOCUMENT COMMAND REASON: shown, and left to another test or to the person.
not_run() { covered+=("$1: $2"); }

# The frames of the example's drawing: what every video of it must hold, one a frame.
(set +o pipefail; cd "$examples" && yes | DAYRING_DISPLAY=none DAYRING_FRAMES="$work/count.ppm" "$program" \
    PC.LOG DAYRING.INI > /dev/null) || fail "the example's frames: status $?"
frame_size=$((15 + 640 * 480 * 3))
frames=$(($(stat -c %s "$work/count.ppm") / frame_size))
[ $((frames * frame_size)) -eq "$(stat -c %s "$work/count.ppm")" ] || fail "the frame stream is not whole frames"
# Four days' changes, each the rest of a day and the next day's start: hundreds of frames.
[ "$frames" -gt 500 ] || fail "only $frames frames: not stepped by the log's clock"

# --- The README, with the build's programs on the PATH. ---
PATH="$build_dir:$PATH"
not_run README.md 'dayring LOG CONFIG     # draw LOG with CONFIG (installed: see "Installing")' \
    'the synopsis; run below as dayring LOG CONFIG'
not_run README.md './run [LOG CONFIG]     # from the source tree: build (installing what is missing) and draw; no arguments: the example' \
    'builds the tree'
not_run README.md './test [--sanitize]    # build and run every test (--sanitize: under AddressSanitizer and UBSan)' \
    'runs this suite'
not_run README.md "./test --threads       # the tests of reading and painting on other threads, under ThreadSanitizer" \
    'runs this suite'
not_run README.md 'scripts/install-deps                  # the Debian packages the build needs (run as root)' \
    'installs packages'
not_run README.md 'cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF' 'builds the tree'
not_run README.md 'cmake --build build -j8' 'builds the tree'
not_run README.md 'sudo cmake --install build            # into /usr/local; --prefix DIR for elsewhere' \
    'installs into the system; this test installs the build into a scratch prefix'
not_run README.md '(cd build && cpack)                   # build/dayring_1.0.0-1_amd64.deb' \
    'tests/package_test.sh builds the package'
not_run README.md 'sudo apt install ./build/dayring_1.0.0-1_amd64.deb' \
    'installs into the system; tests/package_test.sh unpacks the package instead'
example README.md "$examples" status 'dayring LOG CONFIG'
not_run README.md 'dayring - CONFIG             # the log from standard input' \
    'the synopsis; run below as tail -f live.log | dayring - DAYRING.INI'
example README.md "$examples" status 'dayring --help               # a short help; dayring --version shows the version'
example README.md "$examples" pc.log "sed 's/\\r*\$/\\r/' unix.log > pc.log"
rm "$examples/pc.log"
example README.md "$examples" pc.log "sed -E 's|^[0-9]{2}([0-9]{2})-([0-9]{2})-([0-9]{2})[ T]|\\2/\\3/\\1 |; s/\\r*\$/\\r/' iso.log > pc.log"
cmp -s "$examples/pc.log" "$examples/PC.LOG" || fail "README.md: the ISO dates did not come back as the example"
example README.md "$examples" live:live-1.png 'dayring <(tail -f live.log) DAYRING.INI'
example README.md "$examples" live:live-2.png 'tail -f live.log | dayring - DAYRING.INI'
example README.md "$top" status 'dayring <(dayring-log convert examples/syslog) examples/SYSLOG.INI'
example README.md "$top" status 'dayring-log convert examples/journal.log | dayring - examples/SYSLOG.INI'
example README.md "$top" status 'dayring <(dayring-log convert examples/access.log) examples/SYSLOG.INI'
example README.md "$top" status 'dayring <(dayring-log convert examples/rotated/syslog.2.gz examples/rotated/syslog.1 examples/rotated/syslog) examples/SYSLOG.INI'
example README.md "$top" live:live.png 'dayring <(dayring-log convert -F examples/syslog) examples/SYSLOG.INI'
[ "$(ls -A "$top")" = $'examples\nlive.png' ] || fail "README.md: the logs' lines left files: $(ls -A "$top")"
example README.md "$top" week.png 'dayring-log render --rules examples/DAYRING.INI -o week.png examples/PC.LOG'
example README.md "$top" web.html 'dayring-log render --rules examples/ACCESS.INI --typical-day -o web.html examples/access.log.gz'
example README.md "$top" report.pdf 'dayring-log render --rules examples/SYSLOG.INI --theme light -o report.pdf examples/syslog'
example README.md "$examples" status 'yes | dayring LOG CONFIG            # passes every pause and the final wait'
example README.md "$examples" status 'dayring LOG CONFIG < /dev/null      # draws the first day, then ends at the first wait'
example README.md "$examples" status "printf 'x' | dayring LOG CONFIG     # draws two days (with the pause on), then ends"
example README.md "$examples" keys "printf 'xxxxx' > keys"
example README.md "$examples" day.png 'DAYRING_DISPLAY=none DAYRING_SNAPSHOT=day.png dayring PC.LOG DAYRING.INI < keys'
example README.md "$examples" day-001.png 'yes | DAYRING_DISPLAY=none DAYRING_SNAPSHOT=day-%03d.png dayring PC.LOG DAYRING.INI'
# The five keys pass the whole example: the same picture as every pause passed.
same_picture "$examples/day.png" "$examples/$(cd "$examples" && ls day-*.png | tail -n 1)" ||
    fail "README.md: five keys do not draw the whole example"
example README.md "$examples" video 'yes | DAYRING_DISPLAY=none DAYRING_FRAMES=/dev/stdout dayring PC.LOG DAYRING.INI | ffmpeg -f image2pipe -framerate 24 -c:v ppm -i - -vf scale=1280:-1:flags=neighbor -c:v libx264 -pix_fmt yuv420p day.mp4'
rm "$examples/day.mp4"
for line in "cmake -S . -B build-mine && cmake --build build-mine -j" \
    "build-mine/dayring_tests --gtest_filter='ReadConfiguration.*'" \
    "(cd build-mine && ctest -R window_test --output-on-failure)   # the real-window script" \
    "bench/throughput.sh                  # 10 million lines, about 1 GiB, 30 days, every rule shape" \
    "bench/throughput.sh --quick          # 1 million lines" \
    "bench/throughput.sh --rules long     # one rule shape (long, short-mixed, 10000, letter-last," \
    "bench/throughput.sh --pipe           # each run also reads the log through a pipe, <(cat LOG)" \
    'bench/throughput.sh --threads "1 2 4 8"  # each run once per count of reading threads'; do
    not_run README.md "$line" "the developer's builds, tests and benchmarks"
done

# The frame stream into a process substitution, as into a pipe: the same frames as a file.
(set +o pipefail; cd "$examples" && yes | DAYRING_DISPLAY=none DAYRING_FRAMES=>(cat > "$work/substituted.ppm") \
    "$program" PC.LOG DAYRING.INI > /dev/null) || fail "frames into >(...): status $?"
wait_until 60 cmp -s "$work/substituted.ppm" "$work/count.ppm" ||
    fail "the frames through >(...) differ from those of a file"

# --- The manual pages, from the scratch install. ---
PATH="$prefix/bin:${PATH#"$build_dir:"}"
doc="$prefix/share/doc/dayring"
copy="$HOME/dayring-examples"
installed() { printf '%s' "${1//\/usr\/share\/doc\/dayring/$doc}"; }
man_example() {
    local page=$1 folder=$2 check=$3 command=$4
    example "$page" "$folder" "$check" "$(installed "$command")"
    covered[-1]="$page: $command"
}
man_example dayring.1.scd "$HOME" status 'cd /usr/share/doc/dayring/examples && dayring PC.LOG DAYRING.INI'
man_example dayring.1.scd "$HOME" status 'cp -r /usr/share/doc/dayring/examples ~/dayring-examples && cd ~/dayring-examples'
[ -f "$copy/PC.LOG" ] || fail "dayring.1: the copy of the examples holds no PC.LOG"
stand_ins "$copy"
man_example dayring.1.scd "$copy" pc.log "sed 's/\\r*\$/\\r/' unix.log > pc.log"
rm "$copy/pc.log"
man_example dayring.1.scd "$copy" days.png 'yes | DAYRING_DISPLAY=none DAYRING_SNAPSHOT=days.png dayring PC.LOG DAYRING.INI'
man_example dayring.1.scd "$copy" status 'dayring <(zcat old.log.gz) DAYRING.INI'
man_example dayring.1.scd "$copy" status 'zcat old.log.gz | dayring - DAYRING.INI'
man_example dayring.1.scd "$copy" pc.log "sed -E 's|^[0-9]{2}([0-9]{2})-([0-9]{2})-([0-9]{2})[ T]|\\2/\\3/\\1 |; s/\\r*\$/\\r/' iso.log > pc.log"
man_example dayring.1.scd "$copy" status 'dayring pc.log DAYRING.INI'
man_example dayring.1.scd "$copy" day-001.png 'yes | DAYRING_DISPLAY=none DAYRING_SNAPSHOT=day-%03d.png dayring PC.LOG DAYRING.INI'
man_example dayring.1.scd "$copy" frames.ppm 'yes | DAYRING_DISPLAY=none DAYRING_FRAMES=frames.ppm dayring PC.LOG DAYRING.INI'
man_example dayring.1.scd "$copy" video 'ffmpeg -f image2pipe -framerate 24 -c:v ppm -i frames.ppm -vf scale=1280:-1:flags=neighbor -c:v libx264 -pix_fmt yuv420p day.mp4'
man_example dayring.1.scd "$copy" live:live-1.png 'dayring <(tail -f live.log) DAYRING.INI'
man_example dayring.1.scd "$copy" live:live-2.png 'tail -f live.log | dayring - DAYRING.INI'
man_example dayring.1.scd "$copy" ega.ini 'dayring-log fit PC.LOG DAYRING.INI --mode 9 > ega.ini && DAYRING_ADAPTER=ega dayring PC.LOG ega.ini'
man_example dayring-log.1.scd "$copy" status 'dayring <(dayring-log convert syslog) SYSLOG.INI'
man_example dayring-log.1.scd "$copy" pc.log 'dayring-log convert rotated/syslog.2.gz rotated/syslog.1 rotated/syslog > pc.log'
man_example dayring-log.1.scd "$copy" status 'dayring-log convert journal.log | dayring - SYSLOG.INI'
man_example dayring-log.1.scd "$copy" week.png 'dayring-log render --rules DAYRING.INI -o week.png PC.LOG'
not_run dayring-log.1.scd 'dayring-log render --rule BRRED=error --rule YELLOW=warn -o week.html /var/log/syslog*' \
    "the machine's own logs, which a test machine need not have"
man_example dayring-log.1.scd "$copy" counts.csv 'dayring-log render --rules DAYRING.INI --write-counts counts.csv PC.LOG'
man_example dayring-log.1.scd "$copy" week.pdf 'dayring-log render --rules DAYRING.INI --counts counts.csv -o week.pdf'
man_example dayring-log.1.scd "$copy" fitted.ini 'dayring-log fit PC.LOG DAYRING.INI --mode 9 > fitted.ini && DAYRING_ADAPTER=ega dayring PC.LOG fitted.ini'

# --- The documents show exactly the command lines run or named here. ---
commands='dayring|dayring-log|yes|printf|sed|tail|zcat|cat|cd|cp|ffmpeg|journalctl|mkfifo|sudo|cmake|scripts/[a-z-]+|\./run|\./test|\(cd|build-mine/[a-z_]+|bench/[a-z_.]+|[A-Z_]+=[^ ]*'
shown() {
    grep -E "^ {4,6}($commands)( |$)" "$source_dir/README.md" | grep -v ' -> ' | sed -E 's/^ +//; s/^/README.md: /'
    local page
    for page in "$source_dir"/man/*.scd; do
        # Inside the blocks; scdoc writes a backslash as two.
        awk '/^```/ { inside = !inside; next } inside' "$page" | grep -E "^($commands)( |$)" |
            sed -e 's/\\\\/\\/g' -e "s|^|$(basename "$page"): |"
    done
}
diff <(shown | sort -u) <(printf '%s\n' "${covered[@]}" | sort -u) > "$work/difference" ||
    fail "the documents' command lines (<) and those of this test (>) differ:
$(cat "$work/difference")"
echo "examples_test: ${#covered[@]} command lines of the README and the manual pages"
