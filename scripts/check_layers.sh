#!/usr/bin/env bash
# Checks the includes of src/ against the layers of docs/architecture.md, and prints
# "file:line: <include> breaks the layering: <rule>" for each one that does not keep them.
# Exits 1 when one breaks them. An optional argument names another tree to check (the tests of
# this script use one); by default it is this repository.
set -uo pipefail
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
cd "$root" || exit 2

# Which folder may include which, as docs/architecture.md shows it. A folder may always include
# itself; "core" stands for every folder of src/core, "win" for every folder of src/win; the
# ground is core/ports (src/core/ports.h), core/shared and core/text.
LAYERS=(
    "core/ports      ground"
    "core/shared     ground core/health"
    "core/text       ground"
    "core/sysinfo    ground"
    "core/watchlist  ground core/health"
    "core/about      ground"
    "core/online     ground"
    "core/health     ground"
    "core/engine     ground core/sysinfo core/health"
    "core/fleet      ground core/engine"
    "core/app        core"
    "win/platform    core"
    "win/engine      core win/platform"
    "win/ui          core win/platform win/resources"
    "win/watchlist   core win/platform win/ui win/resources"
    "win/sysinfo     core win/platform win/ui win/resources"
    "win/about       core win/platform win/ui win/resources"
    "win/online      core win/platform win/ui win/resources"
    "win/app         core win"
)
GROUND="core/ports core/shared core/text"

# Headers of the Windows SDK (and the C runtime's Windows-only ones), by name.
WINDOWS_HEADER='^(windows|windowsx|win[a-z0-9_]*|shlobj|shlwapi|shobjidl|shellapi|shtypes|commctrl|commdlg|
|tlhelp32|psapi|objbase|ole2|oleauto|combaseapi|ws2[a-z0-9_]*|iphlpapi|knownfolders|uxtheme|dwmapi|
|[a-z0-9_]+api|sddl|lmcons|userenv|wtsapi32|versionhelpers|ntstatus|ntdef|rpc[a-z]*|mmsystem|strsafe|
|tchar|io|direct|conio|process|aclapi|accctrl|evntprov|wincrypt|guiddef|unknwn|propidl|sal)\.h$'
WINDOWS_HEADER=${WINDOWS_HEADER//$'\n|'/}

# The layer of a path below src/: core/ports for src/core/ports.*, else its first two folders.
layer_of() {
    local path=$1
    case "$path" in
        core/ports.*) echo core/ports ;;
        core/*/* | win/*/*)
            local rest=${path#*/}
            echo "${path%%/*}/${rest%%/*}"
            ;;
        *) echo "" ;;
    esac
}

# The folders `layer` may include, one word each, with "ground", "core" and "win" spelt out.
allowed_for() {
    local layer=$1 line words word
    for line in "${LAYERS[@]}"; do
        read -r -a words <<<"$line"
        [[ ${words[0]} == "$layer" ]] || continue
        echo "$layer"
        for word in "${words[@]:1}"; do
            case "$word" in
                ground) printf '%s\n' $GROUND ;;
                core | win) echo "$word/*" ;;
                *) echo "$word" ;;
            esac
        done
        return 0
    done
    return 1
}

rule_text() {
    local layer=$1 line words word names=()
    for line in "${LAYERS[@]}"; do
        read -r -a words <<<"$line"
        [[ ${words[0]} == "$layer" ]] || continue
        for word in "${words[@]:1}"; do
            case "$word" in
                ground) names+=("the ground (core/ports.h, core/shared, core/text)") ;;
                core | win) names+=("all of src/$word") ;;
                *) names+=("$word") ;;
            esac
        done
        local joined
        joined=$(printf ', %s' "${names[@]}")
        echo "$layer may include only itself and ${joined:2}"
        return
    done
}

INCLUDE='include[[:space:]]*([<"])([^>"]+)[>"]'
broken=0
report() {
    echo "$1:$2: $3 breaks the layering: $4"
    broken=1
}

while IFS= read -r file; do
    from=$(layer_of "${file#src/}")
    allowed=()
    if [[ -n "$from" ]] && mapfile -t allowed < <(allowed_for "$from") && [[ ${#allowed[@]} -gt 0 ]]; then
        known=1
    else
        known=0
    fi
    while IFS=: read -r line text; do
        [[ $text =~ $INCLUDE ]] || continue
        name=${BASH_REMATCH[2]}
        if [[ ${BASH_REMATCH[1]} == '<' ]]; then include="<$name>"; else include="\"$name\""; fi
        if [[ $include == \<* ]]; then
            lower=${name,,}
            if [[ $file == src/core/* && ${lower##*/} =~ $WINDOWS_HEADER ]]; then
                report "$file" "$line" "$include" "core includes no Windows header"
            fi
            continue
        fi
        # A quoted include names a file below src/, or one beside the including file.
        target=$name
        if [[ $name != core/* && $name != win/* ]]; then
            target=$(realpath -m --relative-to=src "$(dirname "$file")/$name")
        fi
        to=$(layer_of "$target")
        [[ -n "$to" ]] || continue
        if [[ $file == src/core/* && $to == win/* ]]; then
            report "$file" "$line" "$include" "core never includes src/win"
            continue
        fi
        [[ $known -eq 1 ]] || continue
        ok=0
        for pattern in "${allowed[@]}"; do
            # shellcheck disable=SC2053  # the pattern's * is meant
            if [[ $to == $pattern ]]; then
                ok=1
                break
            fi
        done
        [[ $ok -eq 1 ]] || report "$file" "$line" "$include" "$(rule_text "$from")"
    done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' "$file")
done < <(find src -type f \( -name '*.h' -o -name '*.cpp' \) | sort)

exit $broken
