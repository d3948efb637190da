#!/usr/bin/env bash
# The Debian package as a user gets it: built by CPack from the build folder, unpacked with
# dpkg -x into a scratch root, the installed program drawing the installed example (headless)
# exactly as the built program draws the tree's, with the log from a file and from a pipe, the
# files the installed documents use all there, and the installed manual pages read by man
# without a warning.
#   bash tests/package_test.sh PROGRAM SOURCE_DIR
set -euo pipefail

program=$(realpath "$1")
source_dir=$(realpath "$2")
build_dir=$(dirname "$program")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

source "$source_dir/tests/lib/common.sh"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
unset DAYRING_DISPLAY DAYRING_SNAPSHOT DAYRING_ADAPTER DAYRING_SCREENSHOTS

# --- The package: its name, its fields, its contents. ---
cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$work/package" > "$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack could not build the package"; }
version=$("$program" --version | sed -n 's/^dayring //p')
[ -n "$version" ] || fail "the built program shows no version"
deb="$work/package/dayring_${version}-1_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no $(basename "$deb"); cpack made: $(ls "$work/package")"
for field in Package Version Depends Description Maintainer Section; do
    [ -n "$(dpkg-deb -f "$deb" "$field")" ] || fail "the package has no $field field"
done
dpkg-deb -f "$deb" Depends | grep -q 'libsdl2' || fail "the library dependencies were not computed"
# Vectorscan is loaded only when its engine is chosen, so no computed dependency names it.
dpkg-deb -f "$deb" Depends | grep -Eq 'libvectorscan[0-9]+ \(>= [0-9.]+\)' ||
    fail "the package does not depend on the Vectorscan library it loads"
[ "$(dpkg-deb -f "$deb" Description | wc -l)" -gt 2 ] || fail "the package has no long description"

root="$work/root"
dpkg -x "$deb" "$root"
installed="$root/usr/bin/dayring"
doc="$root/usr/share/doc/dayring"
for file in "$installed" "$root/usr/share/man/man1/dayring.1.gz" "$doc/copyright" \
    "$doc/changelog.Debian.gz" "$doc/README.md" "$doc/docs/configuration.md" \
    "$doc/examples/PC.LOG" "$doc/examples/DAYRING.INI" "$doc/examples/SYSLOG.INI" \
    "$doc/examples/syslog" "$doc/examples/journal.log" "$doc/examples/access.log" \
    "$doc/examples/rotated/syslog" "$doc/examples/rotated/syslog.1" \
    "$doc/examples/rotated/syslog.2.gz"; do
    [ -e "$file" ] || fail "the package lacks ${file#"$root"}"
done
head -n 1 "$doc/copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "the copyright file is not in Debian's format"
[ "$("$installed" --version)" = "dayring $version" ] || fail "the installed program's version differs"

# --- The installed program draws the installed example as the built one draws the tree's. ---
printf 'xxxxxxxx' > "$work/keys"
(cd "$source_dir/examples" &&
    DAYRING_DISPLAY=none DAYRING_SNAPSHOT="$work/built.png" "$program" PC.LOG DAYRING.INI \
        < "$work/keys" > "$work/built.out") || fail "the built program: status $?"
(cd "$doc/examples" &&
    DAYRING_DISPLAY=none DAYRING_SNAPSHOT="$work/installed.png" "$installed" PC.LOG DAYRING.INI \
        < "$work/keys" > "$work/installed.out") || fail "the installed program: status $?"
[ -s "$work/built.png" ] || fail "the built program wrote no snapshot"
cmp -s "$work/built.png" "$work/installed.png" || fail "the installed program's picture differs"
[ ! -s "$work/installed.out" ] || fail "the installed program printed: $(head -c 200 "$work/installed.out")"

# --- The log from a pipe with -: no keys then (no terminal), so the first pause ends the run,
# --- as with the log named and no input. ---
(cd "$source_dir/examples" &&
    DAYRING_DISPLAY=none DAYRING_SNAPSHOT="$work/first_day.png" "$program" PC.LOG DAYRING.INI \
        < /dev/null) || fail "the built program without input: status $?"
(cd "$doc/examples" && cat PC.LOG |
    DAYRING_DISPLAY=none DAYRING_SNAPSHOT="$work/piped.png" setsid -w "$installed" - DAYRING.INI) ||
    fail "the installed program reading a pipe: status $?"
same_picture "$work/first_day.png" "$work/piped.png" || fail "the log from a pipe draws a different picture"
cmp -s "$work/first_day.png" "$work/built.png" && fail "the first day's picture is the whole run's"

# --- The companion, when this tree builds it: the example, already in the program's layout,
# --- passes through unchanged. ---
if [ -e "$root/usr/bin/dayring-log" ]; then
    [ -e "$root/usr/share/man/man1/dayring-log.1.gz" ] || fail "the package lacks dayring-log(1)"
    "$root/usr/bin/dayring-log" --version > /dev/null || fail "dayring-log --version: status $?"
    (cd "$doc/examples" && "$root/usr/bin/dayring-log" convert PC.LOG > "$work/converted.log") ||
        fail "dayring-log convert: status $?"
    cmp -s "$doc/examples/PC.LOG" "$work/converted.log" ||
        fail "dayring-log convert changed a log already in the program's layout"
fi

# --- The manual pages, as built and as installed, without a warning. ---
for page in "$build_dir"/man/*.1; do
    groff -ww -z -t -man "$page" 2> "$work/groff.err" || fail "groff failed on $page"
    [ ! -s "$work/groff.err" ] || fail "groff warns on $(basename "$page"): $(head -n 3 "$work/groff.err")"
done
for page in "$root"/usr/share/man/man1/*.1.gz; do
    MANWIDTH=80 LC_ALL=C.UTF-8 man -l "$page" > "$work/page.txt" 2> "$work/man.err" ||
        fail "man -l failed on $page"
    [ ! -s "$work/man.err" ] || fail "man warns on $(basename "$page"): $(head -n 3 "$work/man.err")"
    grep -q 'SYNOPSIS' "$work/page.txt" || fail "$(basename "$page") shows no synopsis"
done

# --- lintian, where it is installed: no errors. ---
if command -v lintian > /dev/null; then
    lintian --fail-on error "$deb" > "$work/lintian.log" 2>&1 ||
        { cat "$work/lintian.log" >&2; fail "lintian reports errors"; }
fi
echo "package_test: $(basename "$deb") passed"
