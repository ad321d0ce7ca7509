#!/usr/bin/env python3
"""Writes a deterministic folder tree for the scan benchmark.

The tree has exactly the requested number of entries below the destination folder: nested
folders, many ordinary source files, a few hundred environment files that a scan reads, some
.env.example files that it skips, and symbolic links to files, to folders and to nothing.
The same seed always gives the same names, contents and links.

Usage: make-tree.py DEST [--entries N] [--env-files N] [--seed N]
"""

import argparse
import os
import random
import string
import sys

FOLDER_WORDS = [
    "src", "lib", "app", "components", "utils", "test", "tests", "docs", "assets", "config",
    "scripts", "internal", "pkg", "api", "services", "models", "views", "public", "static",
    "handlers", "fixtures", "migrations", "locales", "styles", "examples", "tools",
]
FILE_WORDS = [
    "index", "main", "util", "helper", "router", "model", "view", "service", "client", "server",
    "schema", "types", "constants", "README", "handler", "store", "reducer", "widget", "parser",
]
EXTENSIONS = ["js", "ts", "tsx", "py", "go", "rs", "c", "h", "cpp", "md", "json", "yaml", "txt",
              "css", "html", "sh", "toml", "lock", "png", "svg"]
ENV_NAMES = [".env", ".env.local", ".env.production", ".env.development", ".env.test",
             ".env-staging", "prod.env", "app.env", ".envrc"]
VARIABLE_NAMES = [
    "DATABASE_URL", "API_KEY", "SECRET_KEY", "JWT_SECRET", "STRIPE_SECRET_KEY",
    "NEXT_PUBLIC_API_URL", "NEXT_PUBLIC_STRIPE_KEY", "PORT", "NODE_ENV", "LOG_LEVEL",
    "REDIS_URL", "AWS_ACCESS_KEY_ID", "AWS_SECRET_ACCESS_KEY", "SENTRY_DSN", "GITHUB_TOKEN",
    "SMTP_PASSWORD", "FEATURE_NEW_CHECKOUT", "REQUEST_TIMEOUT_MS", "APP_NAME", "CACHE_TTL",
]
TOKEN_ALPHABET = string.ascii_letters + string.digits


def token(rng, length):
    return "".join(rng.choice(TOKEN_ALPHABET) for _ in range(length))


def env_content(rng, shared_values):
    """A few assignments in the styles real projects use; one value in five is shared."""
    lines = []
    if rng.random() < 0.6:
        lines.append("# Local settings, do not commit")
    names = rng.sample(VARIABLE_NAMES, rng.randint(3, 12))
    for name in names:
        if rng.random() < 0.2:
            value = rng.choice(shared_values)
        elif name.endswith("URL"):
            value = "https://" + token(rng, 8).lower() + ".example.com/v1"
        else:
            value = token(rng, rng.randint(8, 40))
        style = rng.random()
        if style < 0.15:
            line = f"export {name}={value}"
        elif style < 0.35:
            line = f'{name}="{value}"'
        elif style < 0.45:
            line = f"{name}='{value}'"
        else:
            line = f"{name}={value}"
        lines.append(line)
        if rng.random() < 0.15:
            lines.append("")
    return "\n".join(lines) + "\n"


def create_empty(path):
    os.close(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644))


def write_file(path, content, mode):
    descriptor = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, mode)
    with os.fdopen(descriptor, "w") as handle:
        handle.write(content)
    os.chmod(path, mode)


class Tree:
    def __init__(self, rng):
        self.rng = rng
        self.folders = [""]
        self.names = {"": set()}

    def unique_name(self, folder, wanted):
        used = self.names[folder]
        name = wanted
        counter = 1
        while name in used:
            counter += 1
            name = f"{wanted}-{counter}"
        used.add(name)
        return name

    def add_folder(self, root):
        # A random existing parent gives a bushy tree about ten levels deep.
        parent = self.folders[self.rng.randrange(len(self.folders))]
        name = self.unique_name(parent, self.rng.choice(FOLDER_WORDS))
        relative = f"{parent}/{name}" if parent else name
        os.mkdir(os.path.join(root, relative))
        self.folders.append(relative)
        self.names[relative] = set()
        return relative

    def random_folder(self):
        return self.folders[self.rng.randrange(len(self.folders))]

    def place(self, folder, wanted):
        """A free name in `folder`, or None when `wanted` is taken there."""
        if wanted in self.names[folder]:
            return None
        self.names[folder].add(wanted)
        return f"{folder}/{wanted}" if folder else wanted


def build(root, entries, env_files, seed):
    rng = random.Random(seed)
    tree = Tree(rng)
    folder_count = entries * 6 // 100
    link_count = entries // 100
    example_count = max(1, env_files // 10)
    file_count = entries - folder_count - link_count - env_files - example_count
    if file_count < 0:
        raise SystemExit("make-tree: too few entries for the requested environment files")

    for _ in range(folder_count):
        tree.add_folder(root)

    shared_values = [token(rng, 32) for _ in range(40)]
    env_paths = []
    while len(env_paths) < env_files:
        relative = tree.place(tree.random_folder(), rng.choice(ENV_NAMES))
        if relative is None:
            continue
        mode = 0o644 if rng.random() < 0.3 else 0o600
        write_file(os.path.join(root, relative), env_content(rng, shared_values), mode)
        env_paths.append(relative)
    examples = 0
    while examples < example_count:
        relative = tree.place(tree.random_folder(), ".env.example")
        if relative is None:
            continue
        write_file(os.path.join(root, relative), "API_KEY=\nPORT=3000\n", 0o644)
        examples += 1

    for index in range(file_count):
        folder = tree.random_folder()
        name = f"{rng.choice(FILE_WORDS)}{index}.{rng.choice(EXTENSIONS)}"
        create_empty(os.path.join(root, tree.place(folder, name)))

    # Links to ordinary files, to folders, to an environment file, and to nothing. Targets are
    # relative, so the tree is the same wherever it is written.
    made = 0
    while made < link_count:
        folder = tree.random_folder()
        kind = rng.random()
        if kind < 0.1:
            relative = tree.place(folder, ".env")
            target = os.path.relpath(rng.choice(env_paths), folder or ".")
        else:
            relative = tree.place(folder, f"link{made}")
            if kind < 0.6:
                target = os.path.relpath(tree.random_folder() or ".", folder or ".")
            elif kind < 0.9:
                target = "../" + rng.choice(FILE_WORDS) + ".js"
            else:
                target = "missing-" + str(made)
        if relative is None:
            continue
        os.symlink(target, os.path.join(root, relative))
        made += 1

    return {
        "folders": folder_count,
        "ordinary files": file_count,
        "environment files": env_files,
        ".env.example files": example_count,
        "symbolic links": link_count,
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("dest", help="folder to create; it must not exist or be empty")
    parser.add_argument("--entries", type=int, default=200_000)
    parser.add_argument("--env-files", type=int, default=300)
    parser.add_argument("--seed", type=int, default=20240601)
    args = parser.parse_args()
    os.makedirs(args.dest, exist_ok=True)
    if os.listdir(args.dest):
        raise SystemExit(f"make-tree: {args.dest} is not empty")
    counts = build(args.dest, args.entries, args.env_files, args.seed)
    summary = ", ".join(f"{count} {what}" for what, count in counts.items())
    print(f"make-tree: {sum(counts.values())} entries: {summary}", file=sys.stderr)


if __name__ == "__main__":
    main()
