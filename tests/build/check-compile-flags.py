#!/usr/bin/env python3
"""Checks that every C++ source under a folder is compiled with the given flags.

Usage: check-compile-flags.py COMPILE_COMMANDS SOURCE_FOLDER FLAG...

Every .cpp file found under SOURCE_FOLDER must have an entry in COMPILE_COMMANDS, and every
entry for a file under SOURCE_FOLDER must carry each FLAG as a whole argument. Prints each
file that falls short with the flags it lacks; exits 1 if there is any.
"""
import json
import os
import shlex
import sys


def arguments(entry):
    if "arguments" in entry:
        return entry["arguments"]
    return shlex.split(entry["command"])


def main(argv):
    if len(argv) < 4:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    database, folder, flags = argv[1], os.path.realpath(argv[2]), argv[3:]
    with open(database, encoding="utf-8") as stream:
        entries = json.load(stream)

    compiled = {}
    for entry in entries:
        path = os.path.realpath(os.path.join(entry.get("directory", ""), entry["file"]))
        if path.startswith(folder + os.sep):
            compiled.setdefault(path, []).append(set(arguments(entry)))

    sources = set()
    for root, _, names in os.walk(folder):
        sources.update(os.path.join(root, name) for name in names if name.endswith(".cpp"))

    faults = []
    for source in sorted(sources - compiled.keys()):
        faults.append(f"{os.path.relpath(source, folder)}: not compiled")
    for path, commands in sorted(compiled.items()):
        for command in commands:
            missing = [flag for flag in flags if flag not in command]
            if missing:
                faults.append(f"{os.path.relpath(path, folder)}: lacks {' '.join(missing)}")
    for fault in faults:
        print(fault)
    print(f"{len(compiled)} sources under {folder} checked for {' '.join(flags)}; "
          f"{len(faults)} fault(s)")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
