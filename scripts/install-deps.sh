#!/usr/bin/env bash
# Installs the Debian 12 packages Korvanta needs, and only those that are missing.
# Usage: scripts/install-deps.sh [run|test|fuzz|bench|package|cross]...   (default: run)
set -euo pipefail

run_packages=(g++ make cmake pkg-config git libssl-dev libicu-dev nlohmann-json3-dev libpam0g-dev libsecret-1-dev
    qt6-base-dev qt6-svg-dev)
test_packages=(libgtest-dev libgmock-dev libbenchmark-dev libpam0g-dev libpam-wrapper
    dbus-daemon libglib2.0-bin gnome-keyring libsecret-tools xvfb xauth x11-utils fonts-dejavu-core
    at-spi2-core python3-pyatspi gir1.2-atspi-2.0
    python3 python3-jsonschema appstream desktop-file-utils man-db fish zsh pre-commit)
fuzz_packages=(clang libclang-rt-14-dev)
package_packages=(dpkg-dev file gzip appstream desktop-file-utils man-db python3 lintian)
bench_packages=(libbenchmark-dev hyperfine time python3 fd-find ripgrep dbus-daemon libglib2.0-bin gnome-keyring libsecret-tools)
# The arm64 cross compiler and the arm64 headers of the core's libraries (scripts/cross-check-arm64.sh).
cross_packages=(g++-aarch64-linux-gnu file nlohmann-json3-dev libssl-dev:arm64 libicu-dev:arm64 libpam0g-dev:arm64)

wanted=()
for set in "${@:-run}"; do
    case "$set" in
    run) wanted+=("${run_packages[@]}") ;;
    test) wanted+=("${run_packages[@]}" "${test_packages[@]}") ;;
    fuzz) wanted+=("${run_packages[@]}" "${fuzz_packages[@]}") ;;
    bench) wanted+=("${run_packages[@]}" "${bench_packages[@]}") ;;
    package) wanted+=("${run_packages[@]}" "${package_packages[@]}") ;;
    cross) wanted+=("${cross_packages[@]}") ;;
    *) echo "install-deps: unknown package set '$set' (use run, test, fuzz, bench, package or cross)" >&2; exit 2 ;;
    esac
done

missing=()
for package in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    as_root=()
elif command -v sudo >/dev/null; then
    as_root=(sudo)
else
    echo "install-deps: missing packages: ${missing[*]}; run this as root or install sudo." >&2
    exit 3
fi
echo "Installing: ${missing[*]}"
# Packages of another architecture (name:arch) need that architecture enabled first.
for package in "${missing[@]}"; do
    arch="${package#*:}"
    if [ "$arch" != "$package" ] && ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
        "${as_root[@]}" dpkg --add-architecture "$arch"
    fi
done
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
