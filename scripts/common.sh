# Shared by the build, run and test scripts: what the machine needs, and Wine set-up.
# shellcheck shell=bash

PERDURIX_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
WINE64=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver

# Debian/Ubuntu packages, and a file each one installs that tells whether it is present.
PERDURIX_PACKAGES=(
    "cmake:/usr/bin/cmake"
    "ninja-build:/usr/bin/ninja"
    "g++:/usr/bin/g++"
    "googletest:/usr/src/googletest/CMakeLists.txt"
    "libgtest-dev:/usr/include/gtest/gtest.h"
    "g++-mingw-w64-x86-64-posix:/usr/bin/x86_64-w64-mingw32-g++-posix"
    "mingw-w64-tools:/usr/bin/x86_64-w64-mingw32-widl"
    "binutils-mingw-w64-x86-64:/usr/bin/x86_64-w64-mingw32-windres"
    "wine64:/usr/lib/wine/wine64"
    "fonts-wine:/usr/share/wine/fonts/tahoma.ttf"
    "xvfb:/usr/bin/Xvfb"
    "xdotool:/usr/bin/xdotool"
    "imagemagick:/usr/bin/import"
    "x11-utils:/usr/bin/xwininfo"
    "python3:/usr/bin/python3"
    "openssl:/usr/bin/openssl"
    "clang-format:/usr/bin/clang-format"
    "clang-tidy:/usr/bin/clang-tidy"
    "prometheus:/usr/bin/promtool"
    "prometheus-node-exporter:/usr/bin/prometheus-node-exporter"
)

# Installs what is missing (as root), or says what to install.
ensure_packages() {
    local missing=()
    local entry
    for entry in "${PERDURIX_PACKAGES[@]}"; do
        [[ -e "${entry#*:}" ]] || missing+=("${entry%%:*}")
    done
    [[ ${#missing[@]} -eq 0 ]] && return 0
    if [[ $(id -u) -eq 0 ]] && command -v apt-get >/dev/null; then
        echo "Installing: ${missing[*]}"
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq
        apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
    else
        echo "Please install these packages first (as root):" >&2
        echo "  apt-get install --no-install-recommends ${missing[*]}" >&2
        return 1
    fi
}

# A fresh Wine prefix whose background processes are started once, with their output sent
# away, so that they never hold a pipe of ours open.
start_wine_prefix() {
    export WINEPREFIX="${1:-$(mktemp -d /tmp/perdurix-wine.XXXXXX)}"
    export WINEDEBUG=-all
    mkdir -p "$WINEPREFIX"
    export WINEDLLOVERRIDES="mscoree,mshtml="
    # Wine's server makes a folder for its socket under TMPDIR that outlives it, and every Wine
    # process of the prefix looks for it under its own TMPDIR. A prefix of our own in /tmp holds
    # that folder, and whatever else the run puts in the temporary folder, so that all of it goes
    # with the prefix.
    if [[ "$WINEPREFIX" == /tmp/perdurix-wine.* ]]; then
        export TMPDIR="$WINEPREFIX/tmp"
        mkdir -p "$TMPDIR"
    fi
    "$WINESERVER" -p </dev/null >/dev/null 2>&1
    "$WINE64" wineboot </dev/null >/dev/null 2>&1 || true
}

# Ends the prefix's processes; a prefix that start_wine_prefix made itself (about 700 MB) goes too.
stop_wine_prefix() {
    [[ -n "${WINEPREFIX:-}" ]] && "$WINESERVER" -k </dev/null >/dev/null 2>&1 || true
    if [[ "${WINEPREFIX:-}" == /tmp/perdurix-wine.* ]]; then
        "$WINESERVER" -w </dev/null >/dev/null 2>&1 || true
        rm -rf "$WINEPREFIX"
    fi
}

# A display number that no X server uses: of PERDURIX_TEST_DISPLAYS ("200-239", or one number)
# when it is set, so that a user who was given display numbers keeps to them; of 90-199 otherwise.
free_display() {
    local n first=90 last=199 range=${PERDURIX_TEST_DISPLAYS:-}
    if [[ -n "$range" ]]; then
        first=${range%%-*}
        last=${range#*-}
    fi
    for n in $(seq "$first" "$last"); do
        if [[ ! -e /tmp/.X11-unix/X$n && ! -e /tmp/.X$n-lock ]]; then
            echo "$n"
            return 0
        fi
    done
    return 1
}

# Starts Xvfb on display number $1 (or a free one) and sets DISPLAY; XVFB_PID tells whom to stop.
start_xvfb() {
    local n=${1:-}
    if [[ -z "$n" ]]; then
        n=$(free_display) || { echo "No free X display number" >&2; return 1; }
    fi
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
    XVFB_PID=$!
    export DISPLAY=":$n"
    local i
    for i in $(seq 50); do
        [[ -e /tmp/.X11-unix/X$n ]] && return 0
        sleep 0.1
    done
    echo "Xvfb did not start" >&2
    return 1
}

stop_xvfb() {
    [[ -n "${XVFB_PID:-}" ]] && kill "$XVFB_PID" 2>/dev/null || true
}
