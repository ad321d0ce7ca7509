#!/usr/bin/env bash
# Installs what is missing, builds the release preset and measures, each beside its baseline
# in the same run: `korvanta scan` against find, fd and ripgrep on a generated 200,000-entry
# tree (warm cache, alternating rounds), its growth on home-like trees up to 1,000,000
# entries and, as root, with a cold cache, the reader and parser against plain read() and
# SHA-256 on a 256 MiB file and the UTF-8 routines on mixed-script text, and the peak memory
# of the scan against find's, the activity log's append, load and prune, and listing keyring
# items in a private keyring against secret-tool, and the GUI thread's longest pause while the
# model scans and prunes in the background and while a 200,000-observation report reaches the
# Variables page, and the page drawing and filtering 100,000 observations. The activity log of
# these scans goes to the temporary folder, not the user's; all temporary data is removed at
# the end.
# Usage: scripts/bench.sh [RUNS]   (rounds per command, default 20)
set -euo pipefail
runs="${1:-20}"
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$repo/scripts/install-deps.sh" bench
cd "$repo"
cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)" >/dev/null
korvanta="$repo/build/release/src/korvanta"
bench="$repo/build/release/bench/korvanta_bench"

work="$(mktemp -d)"
memory_log=""
trap 'rm -rf "$work" ${memory_log:+"$memory_log"}' EXIT
tree="$work/tree"
export XDG_STATE_HOME="$work/state"
# The scan appends one durable activity event per file read. The same scan with its log on
# tmpfs shows how much of the difference to find is waiting for the disk.
if [ "$(stat -f -c %T /dev/shm 2>/dev/null)" = tmpfs ]; then
    memory_log="$(mktemp -d -p /dev/shm)"
fi

echo "== Machine"
echo "nproc: $(nproc)"
echo "CPU: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
echo "Kernel: $(uname -r); memory: $(free -m | awk '/^Mem:/ {print $2 " MiB"}')"
echo "Temporary folder: $work ($(stat -f -c %T "$work"))"
echo "Load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"

echo
echo "== Tree"
python3 "$repo/bench/make-tree.py" "$tree"
"$korvanta" scan --json "$tree" >"$work/report.json" || [ $? -eq 1 ]
python3 - "$work/report.json" <<'EOF'
import json, sys
report = json.load(open(sys.argv[1]))
print(f"korvanta scan: {report['entriesExamined']} entries examined, "
      f"{report['filesScanned']} files read, {len(report['observations'])} assignments, "
      f"{report['excludedFiles']} files excluded, "
      f"{report['symbolicLinksSkipped']} symbolic links skipped")
EOF

echo
echo "== 1. Walk, warm cache: find, fd, ripgrep and korvanta scan side by side, $runs alternating rounds"
rg_pattern='^\s*(export\s+)?[A-Za-z_][A-Za-z0-9_]*='
rg_globs="-g .env -g '.env.*' -g '*.env' -g .envrc -g .bashrc -g .zshrc -g .profile"
walk_commands=(
    "find=find '$tree'"
    "fdfind -HI --no-ignore=fdfind -HI --no-ignore . '$tree'"
    "rg (assignments in admitted names)=rg -uuu -l $rg_globs '$rg_pattern' '$tree'"
    "korvanta scan --threads 1='$korvanta' scan --threads 1 '$tree'"
    "korvanta scan=$korvanta scan '$tree'")
if [ -n "$memory_log" ]; then
    walk_commands+=("korvanta scan, log on tmpfs=env XDG_STATE_HOME='$memory_log' '$korvanta' scan '$tree'")
fi
python3 "$repo/bench/compare.py" --peak --runs "$runs" --warmup 3 "${walk_commands[@]}"

echo
echo "== 1b. Growth: home-like trees of 250,000, 500,000 and 1,000,000 entries, warm cache"
for entries in 250000 500000 1000000; do
    home="$work/home$entries"
    python3 "$repo/bench/make-home.py" "$home" --entries "$entries"
    echo "-- $entries entries"
    python3 "$repo/bench/compare.py" --peak --runs 5 --warmup 1 "find=find '$home'" \
        "fdfind -HI --no-ignore=fdfind -HI --no-ignore . '$home'" \
        "korvanta scan=$korvanta scan '$home'"
    rm -rf "$home"
done

if [ "$(id -u)" -eq 0 ]; then
    echo
    echo "== 1c. Cold cache (page cache dropped before every run; indicative on a virtual disk)"
    python3 "$repo/bench/compare.py" --cold --runs 3 "find=find '$tree'" \
        "fdfind -HI --no-ignore=fdfind -HI --no-ignore . '$tree'" \
        "korvanta scan=$korvanta scan '$tree'"
    python3 "$repo/bench/compare.py" --cold --runs 3 "find=find /usr" \
        "fdfind -HI --no-ignore=fdfind -HI --no-ignore . /usr" \
        "korvanta scan=$korvanta scan /usr"
fi

echo
echo "== 2. Reading, hashing and parsing a 256 MiB file"
"$bench" --benchmark_min_time=2 --benchmark_repetitions=3 \
    --benchmark_display_aggregates_only=true
echo "UTF-8 validation, decoding and terminal escapes on 1 MiB of mixed-script text:"
"$repo/build/release/bench/korvanta_text_bench" --benchmark_repetitions=3 \
    --benchmark_display_aggregates_only=true

echo
echo "== 3. Peak memory (maximum resident set size) on the tree, 3 runs each"
peak() {
    local status=0
    /usr/bin/time -f %M -o "$work/rss" "$@" >/dev/null || status=$?
    # korvanta exits 1 when it found risks; anything else is a failure.
    if [ "$status" -gt 1 ]; then
        echo "bench: '$*' failed with status $status" >&2
        exit 1
    fi
    tail -n1 "$work/rss"
}
largest() {
    printf '%s\n' "$@" | sort -n | tail -n1
}
find_peaks=("$(peak find "$tree")" "$(peak find "$tree")" "$(peak find "$tree")")
scan_peaks=("$(peak "$korvanta" scan "$tree")" "$(peak "$korvanta" scan "$tree")"
    "$(peak "$korvanta" scan "$tree")")
find_max=$(largest "${find_peaks[@]}")
scan_max=$(largest "${scan_peaks[@]}")
echo "find:          ${find_peaks[*]} KiB (max $((find_max / 1024)) MiB)"
echo "korvanta scan: ${scan_peaks[*]} KiB (max $((scan_max / 1024)) MiB)"
if [ "$scan_max" -lt $((64 * 1024)) ]; then
    verdict=meets
else
    verdict=misses
fi
echo "korvanta scan peak $((scan_max / 1024)) MiB; target under 64 MiB: $verdict"

echo
echo "== 4. Activity log: append beside open+write+fsync+close, load and prune (10k/50k/100k)"
(cd "$work" && "$repo/build/release/bench/korvanta_audit_bench")

echo
echo "== 5. Keyring: listing 1,000 items through the store beside secret-tool"
"$repo/bench/keyring-list.sh" "$repo/build/release"

echo
echo "== 6. GUI thread: longest gap between 10 ms timer ticks, idle, while the model scans"
echo "      the 200,000-entry tree and prunes a 100,000-event log, and while a report of 200,000"
echo "      observations reaches the Variables page; a search keystroke at that size, offscreen"
echo "      (target under 50 ms each)"
(cd "$work" && QT_QPA_PLATFORM=offscreen KORVANTA_BENCH_TREE="$tree" \
    "$repo/build/release/bench/korvanta_responsiveness_bench" --benchmark_repetitions=3)

echo
echo "== 7. Variables page over 100,000 observations: report to drawn table (target 300 ms),"
echo "      search keystroke and filter change (target 50 ms each), offscreen"
(cd "$work" && QT_QPA_PLATFORM=offscreen "$repo/build/release/bench/korvanta_inventory_bench")

echo
echo "== 8. The report: the table beside --json on 200,000 and 2,000,000 assignments, to /dev/null"
echo "      and to a file (targets: --json at most 1.5 times the table's time and 1.2 times its"
echo "      peak memory at 200,000; under 600 MB at 2,000,000)"
"$repo/bench/report-memory.sh" "$korvanta" 5

echo
echo "Load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
