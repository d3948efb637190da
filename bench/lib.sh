# What the benchmark scripts share, sourced by them: the Release build in build-bench/, the
# generated inputs cached in ${TMPDIR:-/tmp}/dayring-bench, timed runs, medians and peaks.
# The script sets $here (the source tree), $lines (the generated log's size) and $scratch (its
# scratch folder) before it calls them.

# need PREFIX TOOL...: ends the script with a word when a tool is missing.
need() {
    local prefix=$1 tool
    shift
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "$prefix: $tool is missing (scripts/install-deps --tests)" >&2; exit 1; }
    done
}

# bench_build TARGET...: configures build-bench/ (Release) when it is not yet and builds the
# targets in it; sets $build. A failed build shows its log and ends the script.
bench_build() {
    build="$here/build-bench"
    if ! { [ -f "$build/CMakeCache.txt" ] || cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release; } \
            > "$scratch/build.log" 2>&1 ||
        ! cmake --build "$build" --target "$@" -j 8 >> "$scratch/build.log" 2>&1; then
        cat "$scratch/build.log" >&2
        exit 1
    fi
}

# bench_inputs [FILE...]: sets $cache to the folder of the generated inputs of $lines lines. The
# inputs depend only on the generator and the size: when either changes they are generated
# again, and the FILEs of $cache made from them are removed.
bench_inputs() {
    cache="${TMPDIR:-/tmp}/dayring-bench/$lines"
    local stamp
    stamp=$(cksum < "$here/bench/generate_log.cpp")
    mkdir -p "$cache"
    if [ ! -f "$cache/stamp" ] || [ "$(cat "$cache/stamp")" != "$stamp" ]; then
        echo "generating $lines lines in $cache ..."
        rm -f "$cache/stamp" "${@/#/$cache/}"
        "$build/generate_log" --lines "$lines" "$cache"
        echo "$stamp" > "$cache/stamp"
    fi
}

# timed NAME OUTPUT COMMAND...: one timed run, its standard input /dev/null, its standard output
# to OUTPUT and its standard error to $scratch/NAME.err; appends the microseconds to
# $scratch/NAME.times and the peak resident size in KiB to $scratch/NAME.memory, and returns
# the command's status.
timed() {
    local name=$1 output=$2
    shift 2
    local start end status=0
    start=$(date +%s%N)
    /usr/bin/time -f %M -o "$scratch/$name.mem1" "$@" > "$output" 2> "$scratch/$name.err" < /dev/null || status=$?
    end=$(date +%s%N)
    echo $(((end - start) / 1000)) >> "$scratch/$name.times"
    tail -n 1 "$scratch/$name.mem1" >> "$scratch/$name.memory"
    return "$status"
}

# median FILE: the median of the numbers in FILE, one a line.
median() {
    sort -n "$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# peak_memory NAME: the largest peak resident size of NAME's runs, in KiB.
peak_memory() { sort -n "$scratch/$1.memory" | tail -n 1; }
