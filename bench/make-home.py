#!/usr/bin/env python3
"""Writes a deterministic home-folder-like tree for the scan benchmark at scale.

Shell start-up files at the top, then projects: each a Git repository (made with `git init`,
its object store filled with loose-object-like files) holding source folders, a
node_modules-like folder of many small packages, and a few environment files. About one
entry in 4,000 is an environment file, so a million entries hold a few hundred. The tree has
exactly the requested number of entries; the same seed gives the same tree.

Usage: make-home.py DEST [--entries N] [--seed N]
"""

import argparse
import os
import random
import subprocess
import sys

ENV_NAMES = [".env", ".env.local", ".env.production", ".env.development", "prod.env", ".envrc"]
SOURCE_WORDS = ["index", "main", "util", "router", "model", "view", "client", "schema", "store"]
EXTENSIONS = ["js", "ts", "py", "go", "c", "h", "md", "json", "css"]
PACKAGE_FILES = ["package.json", "index.js", "README.md", "LICENSE", "lib/core.js",
                 "lib/util.js", "lib/parse.js", "dist/index.min.js", "types/index.d.ts"]
ENTRIES_PER_PROJECT = 25_000


class Budget:
    """Counts the entries written so that the tree ends at exactly the requested size."""

    def __init__(self, entries):
        self.left = entries

    def take(self, count=1):
        if self.left < count:
            return False
        self.left -= count
        return True


def entries_below(path):
    return sum(len(dirs) + len(files) for _, dirs, files in os.walk(path))


def touch(path, content=""):
    with open(path, "w") as handle:
        handle.write(content)


def env_content(rng, index):
    names = ["DATABASE_URL", "API_KEY", "SECRET_KEY", "PORT", "NODE_ENV", "GITHUB_TOKEN",
             "NEXT_PUBLIC_API_URL", "REDIS_URL", "LOG_LEVEL"]
    lines = [f"{name}=value{index}-{rng.randrange(1000)}" for name in rng.sample(names, 5)]
    return "\n".join(lines) + "\n"


def make_folder(path, budget):
    if not budget.take():
        return False
    os.mkdir(path)
    return True


def fill_project(root, rng, budget, share, env_left):
    """Writes about `share` entries into the project folder `root` (already counted)."""
    start = budget.left
    subprocess.run(["git", "init", "-q", root], check=True)
    budget.take(entries_below(os.path.join(root, ".git")) + 1)
    objects = os.path.join(root, ".git", "objects")
    for fan in range(256):
        if start - budget.left >= share // 10 or not make_folder(f"{objects}/{fan:02x}", budget):
            break
        for index in range(20):
            if not budget.take():
                break
            touch(f"{objects}/{fan:02x}/{rng.getrandbits(152):038x}")
    modules = os.path.join(root, "node_modules")
    if make_folder(modules, budget):
        package = 0
        while start - budget.left < share * 7 // 10 and make_folder(f"{modules}/pkg{package}",
                                                                     budget):
            base = f"{modules}/pkg{package}"
            for folder in ("lib", "dist", "types"):
                make_folder(f"{base}/{folder}", budget)
            for name in PACKAGE_FILES:
                if os.path.isdir(os.path.dirname(f"{base}/{name}")) and budget.take():
                    touch(f"{base}/{name}")
            package += 1
    folder = root
    written = 0
    while start - budget.left < share:
        if written % 40 == 0:
            parent = folder if rng.random() < 0.6 else root
            candidate = f"{parent}/src{written}"
            if not make_folder(candidate, budget):
                break
            folder = candidate
        if env_left[0] > 0 and rng.random() < 0.02:
            name = rng.choice(ENV_NAMES)
            if not os.path.exists(f"{folder}/{name}") and budget.take():
                touch(f"{folder}/{name}", env_content(rng, env_left[0]))
                env_left[0] -= 1
                continue
        if not budget.take():
            break
        touch(f"{folder}/{rng.choice(SOURCE_WORDS)}{written}.{rng.choice(EXTENSIONS)}")
        written += 1


def build(root, entries, seed):
    rng = random.Random(seed)
    budget = Budget(entries)
    for name, content in ((".bashrc", "export EDITOR=vim\nexport HISTSIZE=1000\n"),
                          (".profile", "export PATH_EXTRA=/opt/bin\n"),
                          (".zshrc", "export GITHUB_TOKEN=ghp_example\n")):
        if budget.take():
            touch(os.path.join(root, name), content)
    projects = max(1, entries // ENTRIES_PER_PROJECT)
    env_left = [max(10, entries // 4000)]
    make_folder(os.path.join(root, "projects"), budget)
    for index in range(projects):
        project = os.path.join(root, "projects", f"project{index}")
        if not make_folder(project, budget):
            break
        share = budget.left // (projects - index)
        fill_project(project, rng, budget, share, env_left)
    # Whatever is left goes into one folder of downloads.
    if budget.left > 0 and make_folder(os.path.join(root, "Downloads"), budget):
        for index in range(budget.left):
            touch(os.path.join(root, "Downloads", f"file{index}.bin"))
        budget.left = 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("dest", help="folder to create; it must not exist or be empty")
    parser.add_argument("--entries", type=int, default=1_000_000)
    parser.add_argument("--seed", type=int, default=20261216)
    args = parser.parse_args()
    os.makedirs(args.dest, exist_ok=True)
    if os.listdir(args.dest):
        raise SystemExit(f"make-home: {args.dest} is not empty")
    build(args.dest, args.entries, args.seed)
    print(f"make-home: {entries_below(args.dest)} entries", file=sys.stderr)


if __name__ == "__main__":
    main()
