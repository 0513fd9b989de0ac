#!/usr/bin/env bash
# The layering check against the real tree, which keeps the layers, and against a small copy of
# it with forbidden includes put in at known lines, each of which it must name with its rule.
set -uo pipefail
repo="$(cd "$(dirname "$0")/../.." && pwd)"
check="$repo/scripts/check_layers.sh"
failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

# The real tree.
if ! output=$(bash "$check" "$repo"); then
    fail "the real tree breaks the layering:"$'\n'"$output"
fi

tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/src"
# Real files to add lines to: the first line of each stays where it is, so each added include
# lands on a line number that the case knows.
for file in core/engine/window_match.h core/health/rules.h core/sysinfo/services.h core/text/text.h core/app/history.h \
    win/platform/strings.cpp win/engine/window_list.cpp win/about/about_box.cpp win/app/main.cpp; do
    mkdir -p "$tree/src/$(dirname "$file")"
    cp "$repo/src/$file" "$tree/src/$file"
done

# file | include put in as its second line | the rule the check must give ("" when allowed)
cases=(
    'core/engine/window_match.h|#include "core/watchlist/grid.h"|core/engine may include only itself and the ground (core/ports.h, core/shared, core/text), core/sysinfo, core/health'
    'core/engine/window_match.h|#include "core/sysinfo/process_list.h"|'
    'core/engine/window_match.h|#include "core/health/judge.h"|'
    'core/health/rules.h|#include "core/sysinfo/process_list.h"|core/health may include only itself and the ground (core/ports.h, core/shared, core/text)'
    'core/health/rules.h|#include "core/text/text.h"|'
    'core/text/text.h|#include <windows.h>|core includes no Windows header'
    'core/text/text.h|  #  include <ShlObj.h>|core includes no Windows header'
    'core/text/text.h|#include <string_view>|'
    'core/text/text.h|// #include <winsock2.h>|'
    'core/sysinfo/services.h|#include "win/platform/strings.h"|core never includes src/win'
    'core/app/history.h|#include "core/engine/watch_events.h"|'
    'win/platform/strings.cpp|#include "win/ui/window.h"|win/platform may include only itself and all of src/core'
    'win/platform/strings.cpp|#include "../app/app_form.h"|win/platform may include only itself and all of src/core'
    'win/engine/window_list.cpp|#include "win/app/app_form.h"|win/engine may include only itself and all of src/core, win/platform'
    'win/engine/window_list.cpp|#include "win/platform/handle.h"|'
    'win/about/about_box.cpp|#include "win/online/checker.h"|win/about may include only itself and all of src/core, win/platform, win/ui, win/resources'
    'win/about/about_box.cpp|#include "win/ui/window.h"|'
    'win/app/main.cpp|#include "win/online/checker.h"|'
)

# Each case alone in a fresh copy of its file: it is reported, at its line, or nothing is.
for entry in "${cases[@]}"; do
    IFS='|' read -r file include rule <<<"$entry"
    cp "$repo/src/$file" "$tree/src/$file"
    sed -i "1a\\$include" "$tree/src/$file"
    output=$(bash "$check" "$tree")
    status=$?
    shown=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*//' <<<"$include")
    if [[ -z "$rule" ]]; then
        [[ $status -eq 0 && -z "$output" ]] || fail "$file: $include is allowed, yet: [$output] ($status)"
    else
        expected="src/$file:2: $shown breaks the layering: $rule"
        [[ $status -eq 1 && "$output" == "$expected" ]] ||
            fail "$file: $include"$'\n'"  expected: $expected"$'\n'"  got ($status): $output"
    fi
    cp "$repo/src/$file" "$tree/src/$file"
done

# Several at once: every one is named, in file order.
sed -i '1a#include "win/ui/window.h"' "$tree/src/win/platform/strings.cpp"
sed -i '1a#include <windows.h>' "$tree/src/core/text/text.h"
output=$(bash "$check" "$tree")
status=$?
[[ $status -eq 1 && $(grep -c 'breaks the layering' <<<"$output") -eq 2 &&
    $(head -1 <<<"$output") == "src/core/text/text.h:2: "* &&
    $(tail -1 <<<"$output") == "src/win/platform/strings.cpp:2: "* ]] ||
    fail "two at once: ($status) $output"

if [[ $failures -gt 0 ]]; then
    echo "$failures failed"
    exit 1
fi
echo "all cases passed"
