#!/usr/bin/env bash
# Builds Perdurix and starts it under Wine. Without a display it starts its own (Xvfb), saves a
# screenshot of the program to build/screenshot.png and ends the program again.
set -euo pipefail
source "$(dirname "$0")/common.sh"
cd "$PERDURIX_ROOT"

ensure_packages
cmake --preset windows >/dev/null
cmake --build --preset windows --target perdurix
exe="$PERDURIX_ROOT/build/windows/bin/perdurix.exe"
echo "Built $exe"

# The screen comes first: Wine's desktop process, started with the prefix, binds to the display
# it finds then and cannot show a window anywhere if there is none.
started_xvfb=false
if [[ -z "${DISPLAY:-}" ]]; then
    # PERDURIX_DISPLAY names the number of that screen; without it the first free one is taken.
    start_xvfb "${PERDURIX_DISPLAY:-}"
    started_xvfb=true
fi
trap 'stop_wine_prefix; stop_xvfb' EXIT
# One prefix for running the program by hand, kept between runs.
start_wine_prefix "$PERDURIX_ROOT/build/wine-prefix"

if $started_xvfb; then
    # Our Xvfb runs no window manager. Told so, Wine hides a closed window at once and draws the
    # frames itself; otherwise it waits up to 2 s per window for a manager to confirm it.
    "$WINE64" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
    # The frames' buttons are letters of Wine's font Marlett, which a new prefix lacks.
    if [[ -f /usr/share/wine/fonts/marlett.ttf ]]; then
        cp /usr/share/wine/fonts/marlett.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
    fi
fi

if $started_xvfb; then
    "$WINE64" "$exe" "$@" </dev/null >/dev/null 2>&1 &
    program=$!
    for _ in $(seq 100); do
        xdotool search --onlyvisible --name "TANWICK - Perdurix" >/dev/null 2>&1 && break
        sleep 0.2
    done
    sleep 1
    import -window root "$PERDURIX_ROOT/build/screenshot.png"
    echo "No display: the program ran on Xvfb; screenshot saved to build/screenshot.png"
    kill "$program" 2>/dev/null || true
else
    "$WINE64" "$exe" "$@"
fi
