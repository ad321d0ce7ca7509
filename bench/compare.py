#!/usr/bin/env python3
"""Times commands side by side, in alternating rounds.

Each round runs every command once, in turn, so that a change in the machine's load touches
them all alike. Prints a Markdown table: the median and the minimum wall time and the median
user and system CPU time of each command, and with --peak its peak resident set, taken by GNU
time in one more run (a child's own resource usage would count the memory of this script,
which it shares until it starts the command). Exit statuses 0 and 1 count as success
(korvanta and ripgrep answer 1 for "found something" and "found nothing").

With --cold the page cache is dropped before every run (root only): sync, then
`echo 3 > /proc/sys/vm/drop_caches`.

Usage: compare.py [--runs N] [--warmup N] [--cold] [--peak] NAME=COMMAND...
"""

import argparse
import os
import shlex
import statistics
import subprocess
import sys
import tempfile
import time


def drop_caches():
    subprocess.run(["sync"], check=True)
    with open("/proc/sys/vm/drop_caches", "w") as control:
        control.write("3\n")


def run_once(argv):
    """Wall seconds and user+system seconds of one run."""
    start = time.perf_counter()
    child = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode not in (0, 1):
        raise SystemExit(f"compare: {shlex.join(argv)} failed with status {child.returncode}")
    return wall, usage.ru_utime + usage.ru_stime


def peak_kib(argv):
    """The peak resident set of one run, as GNU time reports it."""
    with tempfile.NamedTemporaryFile("r") as report:
        run_once(["/usr/bin/time", "-f", "%M", "-o", report.name, *argv])
        return int(report.read().split()[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--warmup", type=int, default=2)
    parser.add_argument("--cold", action="store_true")
    parser.add_argument("--peak", action="store_true")
    parser.add_argument("commands", nargs="+", metavar="NAME=COMMAND")
    args = parser.parse_args()
    commands = []
    for text in args.commands:
        name, _, command = text.partition("=")
        commands.append((name, shlex.split(command)))

    for _ in range(0 if args.cold else args.warmup):
        for _, argv in commands:
            run_once(argv)
    results = {name: [] for name, _ in commands}
    for _ in range(args.runs):
        for name, argv in commands:
            if args.cold:
                drop_caches()
            results[name].append(run_once(argv))

    peaks = {name: peak_kib(argv) for name, argv in commands} if args.peak else {}
    print("| Command | Median | Min | CPU (user+sys, median) |" + (" Peak RSS |" if peaks else ""))
    print("|---|---:|---:|---:|" + ("---:|" if peaks else ""))
    for name, runs in results.items():
        walls = [wall for wall, _ in runs]
        cpus = [cpu for _, cpu in runs]
        row = (f"| {name} | {statistics.median(walls) * 1e3:.0f} ms | {min(walls) * 1e3:.0f} ms"
               f" | {statistics.median(cpus) * 1e3:.0f} ms |")
        if peaks:
            row += f" {peaks[name] / 1024:.1f} MiB |"
        print(row)
    sys.stdout.flush()


if __name__ == "__main__":
    main()
