#!/usr/bin/env python3
"""Writes a deterministic tree of environment files holding many assignments.

The report benchmark (bench/report-memory.sh) scans it to compare the readable table with
--json on the same large inventory. The tree holds a few hundred environment files, one per
project folder, with the requested number of assignments in total: secret-like and ordinary
names, values that are mostly unique and one in five taken from a shared pool (value groups),
quotes and `export`, and about a third of the files readable by others. The same seed always
gives the same bytes.

Usage: make-observations.py DEST [--observations N] [--files N] [--seed N]
"""

import argparse
import os
import random
import string

ENV_NAMES = [".env", ".env.local", ".env.production", ".env.development", "app.env", ".envrc"]
SECRET_WORDS = ["API_KEY", "SECRET", "TOKEN", "PASSWORD", "PRIVATE_KEY", "CLIENT_SECRET"]
PLAIN_WORDS = ["PORT", "HOST", "LOG_LEVEL", "REGION", "TIMEOUT_MS", "FEATURE_FLAG", "APP_NAME"]
PREFIXES = ["", "", "", "NEXT_PUBLIC_", "VITE_", "STRIPE_", "AWS_", "DATABASE_", "REDIS_"]
TOKEN_ALPHABET = string.ascii_letters + string.digits


def token(rng, length):
    return "".join(rng.choices(TOKEN_ALPHABET, k=length))


def assignment(rng, index, shared):
    word = rng.choice(SECRET_WORDS if rng.random() < 0.4 else PLAIN_WORDS)
    name = f"{rng.choice(PREFIXES)}{word}_{index}"
    value = rng.choice(shared) if rng.random() < 0.2 else token(rng, rng.randint(8, 40))
    style = rng.random()
    if style < 0.15:
        return f"export {name}={value}"
    if style < 0.35:
        return f'{name}="{value}"'
    if style < 0.45:
        return f"{name}='{value}'"
    return f"{name}={value}"


def build(root, observations, files, seed):
    rng = random.Random(seed)
    shared = [token(rng, 32) for _ in range(1000)]
    os.makedirs(root, exist_ok=True)
    per_file, extra = divmod(observations, files)
    for number in range(files):
        count = per_file + (1 if number < extra else 0)
        folder = os.path.join(root, f"team-{number % 17:02d}", f"service-{number:04d}", "config")
        os.makedirs(folder, exist_ok=True)
        lines = ["# Generated for the report benchmark"]
        lines += [assignment(rng, index, shared) for index in range(count)]
        path = os.path.join(folder, ENV_NAMES[number % len(ENV_NAMES)])
        mode = 0o644 if rng.random() < 0.33 else 0o600
        descriptor = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, mode)
        with os.fdopen(descriptor, "w") as handle:
            handle.write("\n".join(lines) + "\n")
        os.chmod(path, mode)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("dest")
    parser.add_argument("--observations", type=int, default=200_000)
    parser.add_argument("--files", type=int, default=250)
    parser.add_argument("--seed", type=int, default=20261216)
    args = parser.parse_args()
    if args.files < 1 or args.observations < args.files:
        raise SystemExit("make-observations: need at least one assignment per file")
    if os.path.exists(args.dest) and os.listdir(args.dest):
        raise SystemExit(f"make-observations: {args.dest} is not empty")
    build(args.dest, args.observations, args.files, args.seed)
    print(f"make-observations: {args.observations} assignments in {args.files} files "
          f"under {args.dest}")


if __name__ == "__main__":
    main()
