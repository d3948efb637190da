#!/usr/bin/env bash
# dayring-log render's HTML page opened from disk in Debian's Chromium, driven by playwright-core,
# and in Debian's Firefox ESR, driven by puppeteer-core over WebDriver BiDi (both from npm,
# installed beside the build on the first run), with the same checks in each: a known minute's
# tooltip, a rule hidden from the legend, a day enlarged, every day reached from the keyboard,
# nothing asked of the network; screenshots of the page in each and of the PNG against
# checked-in pictures; and the size bound of the page of a log of millions of lines.
#   tests/render_page_test.sh BUILD/dayring SOURCE_DIR
set -euo pipefail

program=$1
source_dir=$2
build=$(cd "$(dirname "$program")" && pwd)
tool="$build/dayring-log"
here="$source_dir/tests/render_page"
source "$source_dir/tests/lib/common.sh"
for need in chromium firefox-esr node npm compare; do
    command -v "$need" >/dev/null || { echo "render_page_test: $need is missing (scripts/install-deps)" >&2; exit 1; }
done

# The clients as package.json pins them, installed again when it changes.
modules="$build/render-page-test"
if ! cmp -s "$here/package.json" "$modules/package.json" ||
    [ ! -f "$modules/node_modules/playwright-core/package.json" ] ||
    [ ! -f "$modules/node_modules/puppeteer-core/package.json" ]; then
    mkdir -p "$modules"
    cp "$here/package.json" "$modules/"
    (cd "$modules" && npm install --no-audit --no-fund --loglevel=error >/dev/null)
fi
export NODE_PATH="$modules/node_modules"

scratch=$(mktemp -d)
node_pid=
# However the test ends, the node that drives a browser is ended, and the browser it started.
cleanup() {
    [ -z "$node_pid" ] || kill_tree "$node_pid"
    rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# run_node SCRIPT ARGUMENT...: node in the background, waited for, so that cleanup can end it.
run_node() {
    local status=0
    node "$@" &
    node_pid=$!
    wait "$node_pid" || status=$?
    node_pid=
    return "$status"
}

# Eight days from a Monday, the Saturday without records; 06:00 of the Monday has three records,
# one of them an error.
{
    printf '2026-03-09 06:00:01 disk error on C: <b>bold</b>\n'
    printf '2026-03-09 06:00:20 backup started\n'
    printf '2026-03-09 06:00:40 backup running\n'
    printf '2026-03-09 12:00:00 noon check\n'
    for day in 10 11 12 13 15 16; do
        for hour in 03 08 09 13 17 21; do
            printf '2026-03-%s %s:15:00 user logged in\n' "$day" "$hour"
            printf '2026-03-%s %s:16:00 warning: disk nearly full\n' "$day" "$hour"
        done
    done
} > "$scratch/week.log"

"$tool" render --utc --rule RED=error --rule YELLOW=warning --rule BRGREEN="logged in" \
    --title "a week" -o "$scratch/week.html" "$scratch/week.log"
for browser in chromium firefox; do
    run_node "$here/page_test.cjs" "$browser" "$scratch/week.html" "$scratch/page-$browser.png"
done

# compare_picture NAME SHOT: the shot against tests/render_page/NAME, kept under its own name
# when they differ. Both are blurred by two
# pixels, which font hinting and anti-aliasing stay within (a whole picture moved by a pixel
# differs in 0.07% of its pixels), while a label more or less does not (a ring's hour numbers:
# 0.5%); at most 0.1% of the pixels may then differ by more than a tenth.
compare_picture() {
    local expected="$here/$1" shot=$2 kept size
    kept=$(basename "$shot")
    size=$(identify -format '%wx%h' "$shot")
    if [ ! -f "$expected" ] || [ "$(identify -format '%wx%h' "$expected")" != "$size" ]; then
        cp "$shot" "${TMPDIR:-/tmp}/$kept"
        echo "FAILED: $1: missing, or not of the shot's size $size; the shot is in ${TMPDIR:-/tmp}/$kept" >&2
        exit 1
    fi
    convert "$expected" -blur 0x2 "$scratch/expected.png"
    convert "$shot" -blur 0x2 "$scratch/shot.png"
    local differing
    differing=$(compare -metric AE -fuzz 10% "$scratch/expected.png" "$scratch/shot.png" null: 2>&1 || true)
    local width=${size%x*} height=${size#*x}
    if [ "$((differing * 1000))" -gt "$((width * height))" ]; then
        cp "$shot" "${TMPDIR:-/tmp}/$kept"
        echo "FAILED: $kept: $differing of $((width * height)) pixels differ from $1; the shot is in ${TMPDIR:-/tmp}/$kept" >&2
        exit 1
    fi
}
# The page looks the same in both, within what font hinting moves.
compare_picture expected_page.png "$scratch/page-chromium.png"
compare_picture expected_page.png "$scratch/page-firefox.png"
"$tool" render --utc --rule RED=error --rule YELLOW=warning --rule BRGREEN="logged in" \
    --title "a week" --width 1000 -o "$scratch/week.png" "$scratch/week.log"
compare_picture expected_render.png "$scratch/week.png"

# Millions of lines over 31 days, every line different: the page keeps to its bound.
awk 'BEGIN {
    for (i = 0; i < 2000000; i++) {
        day = int(i / 64517) + 1; second = (i % 64517) * 86400 / 64517
        printf "2026-01-%02d %02d:%02d:%02d request %d took %d ms from host-%d.example.net path /a/b/c/%d\n",
            day, second / 3600, (second / 60) % 60, second % 60, i, i % 977, i % 1013, i
    } }' > "$scratch/big.log"
# Six rules in every minute: seven parts a spoke, more than a page draws minute by minute.
"$tool" render --utc --rule RED="took 1" --rule YELLOW="took 2" --rule BRGREEN="took 3" \
    --rule PINK="took 4" --rule BRBLUE="took 5" --rule BRCYAN="took 6" \
    -o "$scratch/big.html" "$scratch/big.log"
for browser in chromium firefox; do
    run_node "$here/size_test.cjs" "$browser" "$scratch/big.html"
done
echo "render_page_test: passed"
