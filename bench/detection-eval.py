#!/usr/bin/env python3
"""Measures how well `korvanta scan` tells credentials from placeholders and settings.

Generates a tree of projects whose .env, shell and template files hold labelled lines: fake
credentials of every kind the scanner knows (by name, by format under innocuous names, passwords
in URLs, private keys, AWS and Twilio pairs), placeholders under credential names, settings and
names that merely contain a marker. Then reports, for `korvanta scan --json` and for ripgrep with
a common secret regex on the same tree:

  recall       credential lines flagged / credential lines present
  false alarms placeholder and setting lines flagged / those present

A korvanta line counts as flagged when it is a medium or high finding; ripgrep's when it
matches. The script also checks that no generated value appears in korvanta's output.

Usage: bench/detection-eval.py KORVANTA [PROJECTS] [SEED]
"""
import base64
import json
import os
import random
import shutil
import string
import subprocess
import sys
import tempfile
import zlib

B62 = string.digits + string.ascii_uppercase + string.ascii_lowercase
URLSAFE = B62 + "_-"

# A secret regex of the kind people run by hand: credential words before "=" or ":", and the
# best-known token formats.
RG_PATTERN = (
    r"(?i)(password|passwd|pwd|pass|secret|token|api_?key|access_?key|private_?key|auth|"
    "credential|salt)[a-z0-9_]*\\s*[:=]\\s*[\"']?[^\\s\"']{6,}"
    r"|ghp_[A-Za-z0-9]{36}|gho_[A-Za-z0-9]{36}|github_pat_[A-Za-z0-9_]{82}"
    r"|AKIA[0-9A-Z]{16}|xox[abpr]-[A-Za-z0-9-]{10,}|sk_live_[A-Za-z0-9]{24,}"
    r"|AIza[0-9A-Za-z_-]{35}|-----BEGIN [A-Z ]*PRIVATE KEY-----"
)


class Faker:
    def __init__(self, seed):
        self.r = random.Random(seed)

    def text(self, n, alphabet=B62):
        return "".join(self.r.choice(alphabet) for _ in range(n))

    def word(self, words):
        return self.r.choice(words)

    def checksummed(self, prefix):
        body = "FAKE" + self.text(26)
        crc = zlib.crc32(body.encode())
        digits = ""
        while crc:
            crc, d = divmod(crc, 62)
            digits = B62[d] + digits
        return prefix + body + digits.rjust(6, "0")

    def jwt(self):
        header = base64.urlsafe_b64encode(b'{"alg":"HS256","typ":"JWT"}').decode().rstrip("=")
        payload = base64.urlsafe_b64encode(
            ('{"sub":"fake-%s"}' % self.text(6)).encode()).decode().rstrip("=")
        return header + "." + payload + ".FAKE" + self.text(39, URLSAFE)

    def password(self):
        return self.word(["Fake", "Test", "Dev", "Local"]) + "-" + self.text(10) + "!" + \
            str(self.r.randint(10, 99))


INNOCUOUS = ["GH", "CI_HELPER", "BOT", "REGISTRY", "ID", "MAPS", "LLM", "UPLOAD", "MAIL",
             "SESSION", "BILLING", "DEPLOY", "UPSTREAM", "X", "CONFIG_VALUE", "SERVICE"]
CRED_NAMES = ["DB_PASSWORD", "PG_PASS", "MYSQL_PWD", "REDIS_PASSWORD", "APP_SECRET",
              "JWT_SECRET", "SESSION_SECRET", "API_KEY", "STRIPE_SECRET_KEY", "APP_KEY",
              "DATA_ENCRYPTION_KEY", "LIVE_VIEW_SIGNING_SALT", "GPG_PASSPHRASE", "AUTH_TOKEN",
              "SLACK_BOT_TOKEN", "SMTP_PASS", "ADMIN_PASSWORD", "HASH_PEPPER",
              "NEXT_PUBLIC_API_KEY", "VITE_SECRET_TOKEN", "apiKey", "dbPassword"]
PLACEHOLDERS = ["your-secret-key", "changeme", "changeme123", "<postgres-password>", "null",
                "your_api_key_here", "xxxxxxxxxxxx", "TODO", "REPLACE_ME", "example",
                "placeholder", "{{secret}}", "${DB_PASSWORD}", "dummy", "none", "secret",
                "password", "false", "my_token_here", "''", "sk-your-key-here",
                "ghp_" + "x" * 36, "AKIAIOSFODNN7EXAMPLE", "postgres://user:changeme@db/app"]
SETTINGS = [("ENABLE_SASLAUTHD", "0"), ("GIT_AUTHOR_EMAIL", "dev@example.org"),
            ("FUSIONAUTH_APP_MEMORY", "512M"), ("MAX_TOKENS", "1000"),
            ("JWT_TOKEN_EXPIRATION", "604800"), ("CORS_ALLOW_CREDENTIALS", "true"),
            ("OIDC_TOKEN_URI", "https://auth.example.org/token"),
            ("DATABASE_URL", "postgresql://localhost:5432/app"), ("PASSWORD_MIN_LENGTH", "12"),
            ("SESSION_TTL", "30m"), ("NODE_ENV", "production"), ("PORT", "8080"),
            ("LOG_LEVEL", "debug"), ("API_URL", "https://api.example.org/v1"),
            ("ACCESS_TOKEN_EXPIRE_MINUTES", "60"), ("TOKENIZER_PATH", "/models/tok"),
            ("OAUTH_REDIRECT_URI", "https://app.example.org/cb"), ("AUTH_PROVIDER", "github"),
            ("SECRET_NAME", "app-secrets"), ("KEY_ID", "k-19"), ("WORKERS", "4"),
            ("DEBUG", "false"), ("HISTSIZE", "1000"), ("EDITOR", "vim")]


def credential(f):
    """A credential line: (name, value)."""
    kind = f.r.randrange(9)
    if kind == 0:
        return f.word(CRED_NAMES), f.password()
    if kind == 1:
        prefix = f.word(["ghp_", "gho_", "ghs_", "npm_"])
        return f.word(INNOCUOUS), f.checksummed(prefix)
    if kind == 2:
        return f.word(INNOCUOUS), f.word([
            "glpat-FAKE" + f.text(16, URLSAFE),
            "xoxb-%d-%d-FAKE%s" % (f.r.randint(10**11, 10**12), f.r.randint(10**12, 10**13),
                                   f.text(20)),
            "sk_live_FAKE" + f.text(20), "AIzaFAKE" + f.text(31, URLSAFE),
            "sk-proj-FAKE" + f.text(40, URLSAFE), "pypi-AgEIcHlwaS5vcmcFAKE" + f.text(60, URLSAFE),
            "SG.FAKE" + f.text(18, URLSAFE) + "." + f.text(43, URLSAFE)])
    if kind == 3:
        return f.word(INNOCUOUS), f.jwt()
    if kind == 4:
        scheme = f.word(["redis", "postgres", "mysql", "amqp", "mongodb", "s3"])
        user = f.word(["", "app", "admin", "FAKEKEYID"])
        return f.word(["REDIS", "STORAGE", "BROKER", "DB", "CACHE_URL", "DATABASE_URL"]), \
            "%s://%s:%s@host-%s.internal:%d/db" % (scheme, user, f.password(), f.text(4).lower(),
                                                   f.r.randint(1000, 9999))
    if kind == 5:
        key = f.word(["RSA ", "EC ", "OPENSSH ", ""])
        return f.word(["SIGNING", "DEPLOY_KEY", "TLS", "JWT_PRIVATE_KEY"]), \
            "'-----BEGIN %sPRIVATE KEY-----\\n%s\\n-----END %sPRIVATE KEY-----'" % (
                key, f.text(200, B62 + "+/"), key)
    if kind == 6:
        return "AWS_PAIR", None
    if kind == 7:
        return f.word(CRED_NAMES), f.word(["root", "minioadmin", "warden", "s3cr3t-pw"])
    return f.word(CRED_NAMES), "base64:" + base64.b64encode(f.text(32).encode()).decode()


def project_lines(f, count):
    """Labelled lines of one file: (text, label, value-or-None)."""
    lines = []
    while len(lines) < count:
        pick = f.r.random()
        if pick < 0.35:
            name, value = credential(f)
            if name == "AWS_PAIR":
                key_id = "AKIAFAKE" + f.text(12, string.ascii_uppercase + "234567")
                secret = "FAKE" + f.text(36, B62 + "/+")
                lines.append(("%s=%s" % (f.word(INNOCUOUS), key_id), "credential", key_id))
                lines.append(("%s=%s" % (f.word(INNOCUOUS) + "_B", secret), "credential", secret))
                continue
            lines.append(("%s=%s" % (name, value), "credential", value))
        elif pick < 0.6:
            value = f.word(PLACEHOLDERS)
            if value[0] in "<{$" or " " in value:
                value = "'" + value + "'"
            lines.append(("%s=%s" % (f.word(CRED_NAMES), value), "placeholder", None))
        else:
            name, value = f.word(SETTINGS)
            lines.append(("%s=%s" % (name, value), "setting", None))
    return lines


def make_tree(root, projects, seed):
    f = Faker(seed)
    labels = {}
    names = {}
    values = []
    for p in range(projects):
        folder = os.path.join(root, "project-%03d" % p)
        os.makedirs(folder)
        files = [(".env", 0o600, False), (".env.local", 0o600, False), (".bashrc", 0o644, False),
                 (".env.example", 0o644, True), (".env.sample", 0o644, True)]
        for name, mode, template in files:
            lines = project_lines(f, f.r.randint(6, 16))
            if template:
                # Templates hold placeholders and settings, and now and then a real key.
                lines = [line for line in lines if line[1] != "credential"]
                if f.r.random() < 0.2:
                    token = f.checksummed("ghp_")
                    lines.append(("LEAKED=" + token, "credential", token))
            path = os.path.join(folder, name)
            with open(path, "w") as out:
                for number, (text, label, value) in enumerate(lines, 1):
                    prefix = "export " if name == ".bashrc" else ""
                    out.write(prefix + text + "\n")
                    labels[(path, number)] = label
                    names[(path, number)] = text.split("=", 1)[0]
                    if value:
                        values.append(value.strip("'"))
            os.chmod(path, mode)
    return labels, names, values


def korvanta_flags(korvanta, root, state):
    env = dict(os.environ, XDG_STATE_HOME=state, XDG_CONFIG_HOME=state)
    run = subprocess.run([korvanta, "scan", "--json", root], capture_output=True, text=True,
                         env=env)
    report = json.loads(run.stdout)
    flagged = set()
    for o in report["observations"]:
        if o.get("severity") in ("medium", "high"):
            flagged.add((o["source"], o["line"]))
    return flagged, run.stdout + run.stderr


def rg_flags(root):
    rg = shutil.which("rg")
    if rg is None:
        return None
    run = subprocess.run([rg, "--hidden", "--no-heading", "-n", "-H", "--no-ignore", "-e",
                          RG_PATTERN, root], capture_output=True, text=True)
    if run.returncode > 1:
        sys.exit("rg failed: " + run.stderr[:300])
    flagged = set()
    for line in run.stdout.splitlines():
        path, number, _ = line.split(":", 2)
        flagged.add((path, int(number)))
    return flagged


def show_mistakes(labels, names, flagged):
    """The names (never the values) of korvanta's misses and false alarms, a few of each."""
    misses = [key for key, label in labels.items() if label == "credential" and key not in flagged]
    alarms = [key for key, label in labels.items() if label != "credential" and key in flagged]
    for title, keys in (("missed", misses), ("false alarm", alarms)):
        for key in keys[:12]:
            print("  %s: %s %s:%d" % (title, names[key], os.path.basename(key[0]), key[1]))


def score(labels, flagged):
    credentials = [key for key, label in labels.items() if label == "credential"]
    others = [key for key, label in labels.items() if label != "credential"]
    found = sum(1 for key in credentials if key in flagged)
    alarms = sum(1 for key in others if key in flagged)
    return found, len(credentials), alarms, len(others)


def main():
    korvanta = sys.argv[1]
    projects = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else 19
    work = tempfile.mkdtemp()
    try:
        root = os.path.join(work, "tree")
        labels, names, values = make_tree(root, projects, seed)
        flagged, output = korvanta_flags(korvanta, root, os.path.join(work, "state"))
        leaked = sum(1 for value in values if value in output)
        print("tree: %d projects, %d labelled lines" % (projects, len(labels)))
        for tool, hits in (("korvanta", flagged), ("rg", rg_flags(root))):
            if hits is None:
                print("%-9s (not installed)" % tool)
                continue
            found, present, alarms, clean = score(labels, hits)
            print("%-9s recall %d/%d = %.3f   false alarms %d/%d = %.3f" % (
                tool, found, present, found / present, alarms, clean, alarms / clean))
        print("values in korvanta's output: %d" % leaked)
        if os.environ.get("SHOW_MISTAKES"):
            show_mistakes(labels, names, flagged)
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
