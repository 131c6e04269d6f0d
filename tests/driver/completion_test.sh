#!/usr/bin/env bash
# Calls the completion functions as bash would and checks what they offer.
set -euo pipefail
source "$1"
failures=0
offer() {  # offer "<words typed>" -> the completions, one line
    local line=$1
    read -ra COMP_WORDS <<<"$line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    "_${COMP_WORDS[0]}"
    echo "${COMPREPLY[*]}"
}
expect() {  # expect "<words typed>" "<completions>"
    local got
    got=$(offer "$1")
    if [[ $got != "$2" ]]; then
        echo "completing '$1': got '$got', expected '$2'"
        failures=$((failures + 1))
    fi
}
cd "$(mktemp -d)"
touch photo.png photo.pgm
expect "zeb --fo" "--format"
expect "zeb photo.png out.stl --upr" "--upright"
expect "zeb --up" "--upright --up"
expect "zeb --format " "raw inc mesh2 stl obj ply glb gltf"
expect "zeb --pre" "--preview --preview-size"
expect "zeb --texture photo.pn" "photo.png"
expect "zeb --format m" "mesh2"
expect "zeb --format=s" "--format=stl"
expect "zeb photo.pn" "photo.png"
expect "zeb --up " "y z"
expect "zeb --in" "--invert"
expect "zeb -- --" ""
expect "fieldconv --format p" "pgm pg8 pot png"
expect "fieldconv --q" "--quiet"
expect "fieldconv --n" "--normalise --normalize"
expect "fieldconv photo.pg" "photo.pgm"
rm -f photo.png photo.pgm
echo "$((16 - failures)) passed, $failures failed"
[[ $failures -eq 0 ]]
