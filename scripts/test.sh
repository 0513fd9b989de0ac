#!/usr/bin/env bash
# Runs every test: the core natively under sanitizers, the Windows tests and the end-to-end
# tests under Wine and Xvfb, and the format, layering and clang-tidy checks. Prints "N passed, M failed" at the end.
set -uo pipefail
source "$(dirname "$0")/common.sh"
cd "$PERDURIX_ROOT"

ensure_packages || exit 1
jobs=$(nproc)
failed_steps=()
passed=0
failed=0

# Adds a ctest run's counts to the totals.
count_ctest() {
    local log=$1 line
    line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -1)
    if [[ -n "$line" ]]; then
        local bad total
        bad=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
        total=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$line")
        passed=$((passed + total - bad))
        failed=$((failed + bad))
    fi
}

step() {
    local name=$1
    shift
    echo "==> $name"
    if ! "$@"; then
        failed_steps+=("$name")
    fi
}

# A step that is a check of its own, counted as one test that passed or failed.
check() {
    local before=${#failed_steps[@]}
    step "$@"
    if [[ ${#failed_steps[@]} -gt $before ]]; then
        failed=$((failed + 1))
    else
        passed=$((passed + 1))
    fi
}

mkdir -p build
check "format check" bash -c 'git ls-files "src/*.cpp" "src/*.h" "tests/*.cpp" "tests/*.h" "bench/*.cpp" |
    xargs clang-format --dry-run --Werror'
# The includes of src/ against the layers of docs/architecture.md.
check "layering check" bash scripts/check_layers.sh

step "core build (native, sanitizers)" bash -c 'cmake --preset host >/dev/null && cmake --build --preset host'
step "core tests" bash -c 'ctest --preset host -j '"$jobs"' 2>&1 | tee build/host-tests.log'
count_ctest build/host-tests.log

step "windows build" bash -c 'cmake --preset windows >/dev/null && cmake --build --preset windows'
# The checks of .clang-tidy over core and the Windows layer, with both builds' compile commands.
step "clang-tidy" bash scripts/tidy.sh
# The screen before the prefix: Wine's desktop process binds to the display it finds at start.
start_xvfb
start_wine_prefix
trap 'stop_wine_prefix; stop_xvfb' EXIT
step "windows and end-to-end tests (Wine)" bash -c 'ctest --preset windows -j '"$jobs"' 2>&1 | tee build/windows-tests.log'
count_ctest build/windows-tests.log

echo
if [[ ${#failed_steps[@]} -gt 0 ]]; then
    echo "Failed steps: ${failed_steps[*]}"
    [[ $failed -eq 0 ]] && failed=${#failed_steps[@]}
fi
echo "$passed passed, $failed failed"
[[ ${#failed_steps[@]} -eq 0 && $failed -eq 0 ]]
