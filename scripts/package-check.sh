#!/usr/bin/env bash
# Builds the Debian package (scripts/package.sh) and checks it as a user would meet it: its
# dependencies resolve on this system, it holds every file it should, and the copy unpacked
# into a scratch root runs: `korvanta --version`, and `korvanta scan` in the table and SARIF
# formats on a planted secret, whose value never shows. The metadata, desktop entry, manual page
# and completions are checked in their installed form.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
deb="$("$repo/scripts/package.sh" | tail -n1)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
fail() {
    echo "package-check: $*" >&2
    exit 1
}

echo "== $deb"
dpkg-deb --info "$deb" | sed -n 's/^ \(Depends\|Recommends\): /&/p'
depends="$(dpkg-deb --field "$deb" Depends)"
for library in libqt6core6 libqt6widgets6 libsecret-1-0 libpam0g libssl3 libicu72 libpam-runtime; do
    [[ "$depends" == *"$library"* ]] || fail "Depends lacks $library: $depends"
done
[ "$(dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles)" = /etc/pam.d/korvanta ] ||
    fail "the PAM service file is not a configuration file"
apt-get install --simulate --quiet "$deb" >"$scratch/apt.log" ||
    fail "its dependencies do not resolve: $(tail -n3 "$scratch/apt.log")"

root="$scratch/root"
dpkg-deb --extract "$deb" "$root"
for file in usr/bin/korvanta usr/libexec/korvanta/korvanta-window etc/pam.d/korvanta \
    usr/share/man/man1/korvanta.1.gz \
    usr/share/applications/korvanta.desktop usr/share/icons/hicolor/scalable/apps/korvanta.svg \
    usr/share/metainfo/local.korvanta.Korvanta.metainfo.xml usr/share/doc/korvanta/copyright \
    usr/share/bash-completion/completions/korvanta usr/share/zsh/vendor-completions/_korvanta \
    usr/share/fish/vendor_completions.d/korvanta.fish; do
    [ -f "$root/$file" ] || fail "missing /$file"
done

korvanta="$root/usr/bin/korvanta"
# The command line runs without a display: only the window's program needs Qt Gui and Widgets.
if readelf -d "$korvanta" | grep -q 'libQt6\(Gui\|Widgets\)'; then
    fail "/usr/bin/korvanta needs Qt Gui or Qt Widgets"
fi
version="$(sed -n 's/^project(Korvanta VERSION \([0-9.]*\).*/\1/p' "$repo/CMakeLists.txt")"
[ "$("$korvanta" --version)" = "korvanta $version" ] || fail "--version does not say $version"
value="package-check-canary-$$"
mkdir -p "$scratch/project" "$scratch/state"
printf 'API_TOKEN=%s\nDEBUG=1\n' "$value" >"$scratch/project/.env"
chmod 600 "$scratch/project/.env"
status=0
XDG_STATE_HOME="$scratch/state" XDG_CONFIG_HOME="$scratch/config" \
    "$korvanta" scan "$scratch/project" >"$scratch/table" 2>&1 || status=$?
[ "$status" -eq 1 ] || fail "scan exited with $status, not 1: $(cat "$scratch/table")"
grep -q 'API_TOKEN  .env:1' "$scratch/table" || fail "scan did not list API_TOKEN"
status=0
XDG_STATE_HOME="$scratch/state" XDG_CONFIG_HOME="$scratch/config" \
    "$korvanta" scan --format sarif "$scratch/project" >"$scratch/sarif" 2>&1 || status=$?
[ "$status" -eq 1 ] || fail "scan --format sarif exited with $status"
python3 -c 'import json, sys; log = json.load(open(sys.argv[1])); assert log["runs"][0]["results"]' \
    "$scratch/sarif" || fail "scan --format sarif printed no results"
if grep -rq "$value" "$scratch/table" "$scratch/sarif" "$scratch/state"; then
    fail "a value reached the output or the activity log"
fi

appstreamcli validate --no-net "$root/usr/share/metainfo/local.korvanta.Korvanta.metainfo.xml"
desktop-file-validate "$root/usr/share/applications/korvanta.desktop"
warnings="$(MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/korvanta.1.gz" 2>&1 >/dev/null)"
[ -z "$warnings" ] || fail "the manual page has warnings: $warnings"
bash -n "$root/usr/share/bash-completion/completions/korvanta"
echo "package-check: $(basename "$deb") passed"
