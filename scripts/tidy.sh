#!/usr/bin/env bash
# Runs clang-tidy (the checks of .clang-tidy) over our own sources: the portable core and its
# tests with the native build's compile commands, the Windows layer and its tests with the
# cross build's, as MinGW-w64 sees them. Needs both builds configured (scripts/test.sh does).
set -uo pipefail
source "$(dirname "$0")/common.sh"
cd "$PERDURIX_ROOT"

jobs=$(nproc)
status=0
# The cross compiler's C++ and Windows include folders, which clang does not know by itself
# (GCC's own intrinsics headers are left out: clang brings its own).
mingw_args=(--extra-arg=--target=x86_64-w64-mingw32)
while read -r folder; do
    mingw_args+=("--extra-arg=-isystem$folder")
done < <(echo | x86_64-w64-mingw32-g++-posix -E -x c++ - -v 2>&1 |
         sed -n '/#include <...> search starts here/,/End of search list/p' | sed -n 's/^ //p' |
         grep -v -E '/include(-fixed)?$' ; echo /usr/x86_64-w64-mingw32/include)

# Fails when clang-tidy reports anything, and shows what it reported.
run() {
    local build=$1
    shift
    local findings
    # GCC-only warning flags in the compile commands mean nothing to clang.
    findings=$(xargs -P "$jobs" -n 4 clang-tidy -p "$build" --quiet --extra-arg=-Wno-unknown-warning-option "$@" \
        2>/dev/null | grep -E "(warning|error):")
    if [[ -n "$findings" ]]; then
        echo "$findings"
        return 1
    fi
    return 0
}

git ls-files 'src/core/*.cpp' 'tests/core/*.cpp' | run build/host || status=1
git ls-files 'src/win/*.cpp' 'tests/win/*.cpp' 'tests/e2e/*.cpp' 'tests/helper/*.cpp' 'bench/*.cpp' |
    run build/windows "${mingw_args[@]}" || status=1
exit $status
