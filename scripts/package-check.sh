#!/usr/bin/env bash
# Builds the two Debian packages (scripts/package.sh) and checks them as a user would meet them:
# lintian finds nothing but the tags explained below, each package's dependencies resolve on this
# system, each holds the files it should and no file of the other, and the copies unpacked into a
# scratch root run: `korvanta --version`, `korvanta scan` in the table and SARIF formats on a
# planted secret, whose value never shows, and `korvanta` without the window's package says
# which package to install. The metadata, desktop entry, manual page and completions are checked
# in their installed form.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
mapfile -t debs < <("$repo/scripts/package.sh")
[ "${#debs[@]}" -eq 2 ] || { echo "package-check: expected two packages: ${debs[*]}" >&2; exit 1; }
cli="${debs[0]}"
window="${debs[1]}"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
fail() {
    echo "package-check: $*" >&2
    exit 1
}

for deb in "$cli" "$window"; do
    echo "== $deb"
    dpkg-deb --info "$deb" | sed -n 's/^ \(Package\|Depends\|Recommends\|Suggests\): /&/p'
done
field() { dpkg-deb --field "$1" "$2"; }
[ "$(field "$cli" Package)" = korvanta ] || fail "$cli is not the package korvanta"
[ "$(field "$window" Package)" = korvanta-window ] || fail "$window is not korvanta-window"
depends="$(field "$cli" Depends)"
for library in libqt6core6 libsecret-1-0 libpam0g libssl3 libicu72 libpam-runtime; do
    [[ "$depends" == *"$library"* ]] || fail "korvanta's Depends lacks $library: $depends"
done
# The command line needs no display: nothing of Qt's graphical side, and not the window.
[[ "$depends" != *libqt6gui6* && "$depends" != *libqt6widgets6* && "$depends" != *korvanta-window* ]] ||
    fail "korvanta depends on the window's libraries: $depends"
[ "$(field "$cli" Recommends)" = "git, bash-completion" ] || fail "korvanta's Recommends"
[ "$(field "$cli" Suggests)" = korvanta-window ] || fail "korvanta's Suggests"
version="$(sed -n 's/^project(Korvanta VERSION \([0-9.]*\).*/\1/p' "$repo/CMakeLists.txt")"
window_depends="$(field "$window" Depends)"
for library in "korvanta (= $version)" libqt6gui6 libqt6widgets6 libqt6svg6; do
    [[ "$window_depends" == *"$library"* ]] || fail "korvanta-window's Depends lacks $library"
done
[ "$(field "$window" Recommends)" = gnome-keyring ] || fail "korvanta-window's Recommends"
[ "$(dpkg-deb --ctrl-tarfile "$cli" | tar -xO ./conffiles)" = /etc/pam.d/korvanta ] ||
    fail "the PAM service file is not a configuration file"
apt-get install --simulate --quiet "$cli" "$window" >"$scratch/apt.log" ||
    fail "their dependencies do not resolve: $(tail -n3 "$scratch/apt.log")"
# What a CI job installs: the command line alone, into a system that has nothing yet, pulls in
# no graphical library.
: >"$scratch/empty-status"
apt-get -o Dir::State::status="$scratch/empty-status" install --simulate --quiet \
    --no-install-recommends "$cli" >"$scratch/alone.log" ||
    fail "korvanta alone does not resolve: $(tail -n3 "$scratch/alone.log")"
if grep -q '^Inst \(libqt6gui6\|libqt6widgets6\|libx11-6\|korvanta-window\) ' "$scratch/alone.log"; then
    fail "korvanta alone pulls in the window's libraries"
fi
echo "korvanta alone adds $(grep -c '^Inst ' "$scratch/alone.log") packages to an empty system"

# packaging/lintian-explained lists the tags left, each with the reason it stays.
echo "== lintian"
lintian --fail-on error,warning --suppress-tags-from-file "$repo/packaging/lintian-explained" \
    "$cli" "$window" | tee "$scratch/lintian.log"

root="$scratch/root"
dpkg-deb --extract "$cli" "$root"
cli_files=(usr/bin/korvanta etc/pam.d/korvanta usr/share/man/man1/korvanta.1.gz
    usr/share/doc/korvanta/copyright usr/share/doc/korvanta/changelog.gz
    usr/share/bash-completion/completions/korvanta usr/share/zsh/vendor-completions/_korvanta
    usr/share/fish/vendor_completions.d/korvanta.fish)
window_files=(usr/libexec/korvanta/korvanta-window usr/share/applications/korvanta.desktop
    usr/share/icons/hicolor/scalable/apps/korvanta.svg
    usr/share/metainfo/local.korvanta.Korvanta.metainfo.xml
    usr/share/doc/korvanta-window/copyright usr/share/doc/korvanta-window/changelog.gz)
for file in "${cli_files[@]}"; do
    [ -f "$root/$file" ] || fail "korvanta lacks /$file"
done
for file in "${window_files[@]}"; do
    [ ! -e "$root/$file" ] || fail "korvanta holds the window's /$file"
done

korvanta="$root/usr/bin/korvanta"
# The command line runs without a display: only the window's program needs Qt Gui and Widgets.
if readelf -d "$korvanta" | grep -q 'libQt6\(Gui\|Widgets\)'; then
    fail "/usr/bin/korvanta needs Qt Gui or Qt Widgets"
fi
[ "$("$korvanta" --version)" = "korvanta $version" ] || fail "--version does not say $version"
status=0
"$korvanta" >"$scratch/no-window" 2>&1 || status=$?
[ "$status" -eq 2 ] && grep -q 'Install the korvanta-window package' "$scratch/no-window" ||
    fail "without the window, korvanta exited with $status: $(cat "$scratch/no-window")"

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

# The window's package beside it, in the same root.
dpkg-deb --extract "$window" "$root"
for file in "${window_files[@]}"; do
    [ -f "$root/$file" ] || fail "korvanta-window lacks /$file"
done
for file in "${cli_files[@]}"; do
    if dpkg-deb --contents "$window" | grep -q " \./$file\$"; then
        fail "korvanta-window holds /$file"
    fi
done
appstreamcli validate --no-net "$root/usr/share/metainfo/local.korvanta.Korvanta.metainfo.xml"
desktop-file-validate "$root/usr/share/applications/korvanta.desktop"
warnings="$(MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/korvanta.1.gz" 2>&1 >/dev/null)"
[ -z "$warnings" ] || fail "the manual page has warnings: $warnings"
bash -n "$root/usr/share/bash-completion/completions/korvanta"
echo "package-check: $(basename "$cli") and $(basename "$window") passed"
