#!/usr/bin/env bash
# The report's own cost: time and peak memory of `korvanta scan` printing the readable table
# and printing --json, side by side in alternating rounds, on generated trees of 200,000 and
# 2,000,000 assignments (bench/make-observations.py), each written to /dev/null and to a file.
# Prints the median wall time, user+system CPU and peak resident set of each, from GNU time,
# and the JSON/table ratios. The scans' activity log goes to a temporary folder (on tmpfs when
# /dev/shm is one, so that its durable appends do not blur the output's cost); all temporary
# data is removed at the end.
# Usage: bench/report-memory.sh [KORVANTA] [RUNS]
#   KORVANTA  the program to measure (default: build/release/src/korvanta)
#   RUNS      rounds per tree (default 5); REPORT_SIZES="200000 2000000" sets the trees
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
korvanta="${1:-$repo/build/release/src/korvanta}"
runs="${2:-5}"
sizes="${REPORT_SIZES:-200000 2000000}"
[ -x "$korvanta" ] || { echo "report-memory: $korvanta is not an executable" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "report-memory: GNU time (/usr/bin/time) is missing" >&2; exit 2; }

work="$(mktemp -d)"
state="$work/state"
if [ "$(stat -f -c %T /dev/shm 2>/dev/null)" = tmpfs ]; then
    state="$(mktemp -d -p /dev/shm)"
fi
trap 'rm -rf "$work" "$state"' EXIT
export XDG_STATE_HOME="$state"

# One run under GNU time: "wall cpu peakKiB" appended to the named sample file.
measure() {
    local samples="$1" destination="$2"
    shift 2
    local status=0
    /usr/bin/time -f '%e %U %S %M' -o "$work/time" "$korvanta" scan "$@" >"$destination" ||
        status=$?
    # korvanta exits 1 when it found risks; anything else is a failure.
    if [ "$status" -gt 1 ]; then
        echo "report-memory: korvanta scan $* failed with status $status" >&2
        exit 1
    fi
    awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }' "$work/time" >>"$samples"
}

median() {
    sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

column() {
    awk -v c="$2" '{ print $c }' "$1" | median
}

declare -A names=([null]=/dev/null [file]="a file")
echo "nproc: $(nproc); load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "korvanta: $korvanta; activity log in $state ($(stat -f -c %T "$state")); $runs rounds"
for size in $sizes; do
    tree="$work/tree$size"
    python3 "$repo/bench/make-observations.py" "$tree" --observations "$size" >/dev/null
    variants=("table null" "json null" "table file" "json file")
    rm -f "$work"/samples.*
    # A first round warms the page cache and is not counted.
    for round in $(seq 0 "$runs"); do
        for variant in "${variants[@]}"; do
            read -r format sink <<<"$variant"
            destination=/dev/null
            [ "$sink" = file ] && destination="$work/out"
            args=("$tree")
            [ "$format" = json ] && args=(--json "$tree")
            samples="$work/samples.$format.$sink"
            [ "$round" -eq 0 ] && samples="$work/warmup"
            measure "$samples" "$destination" "${args[@]}"
        done
    done
    echo
    echo "### $size assignments ($(du -sh "$tree" | cut -f1) of environment files), medians of $runs runs"
    echo
    echo "| Output | Wall | CPU (user+sys) | Peak RSS |"
    echo "|---|---:|---:|---:|"
    for variant in "${variants[@]}"; do
        read -r format sink <<<"$variant"
        samples="$work/samples.$format.$sink"
        printf '| %s to %s | %.2f s | %.2f s | %d MiB |\n' "$format" "${names[$sink]}" \
            "$(column "$samples" 1)" "$(column "$samples" 2)" "$(($(column "$samples" 3) / 1024))"
    done
    echo
    for sink in null file; do
        awk -v sink="${names[$sink]}" \
            -v tw="$(column "$work/samples.table.$sink" 1)" -v jw="$(column "$work/samples.json.$sink" 1)" \
            -v tm="$(column "$work/samples.table.$sink" 3)" -v jm="$(column "$work/samples.json.$sink" 3)" \
            'BEGIN { printf "JSON / table to %s: %.2f x the time, %.2f x the peak memory\n", sink, jw / tw, jm / tm }'
    done
    rm -rf "$tree" "$work/out"
done
echo
echo "Load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
