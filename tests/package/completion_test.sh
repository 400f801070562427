#!/usr/bin/env bash
# The shell completions know every long option dorvane-get's --help lists, and
# the bash one completes an option and a folder.
# Usage: completion_test.sh DORVANE_GET BASH_COMPLETION ZSH_COMPLETION
set -euo pipefail
program=$1
bash_file=$2
zsh_file=$3

options=$("$program" --help | grep -o -- '--[a-z][a-z-]*' | sort -u)
[ -n "$options" ] || { echo "no options in --help" >&2; exit 1; }
for option in $options; do
  grep -q -- "$option\\b" "$bash_file" || { echo "bash completion lacks $option" >&2; exit 1; }
  grep -q -- "$option\\b" "$zsh_file" || { echo "zsh completion lacks $option" >&2; exit 1; }
done

# shellcheck source=/dev/null
source "$bash_file"
COMP_WORDS=(dorvane-get --ca)
COMP_CWORD=1
_dorvane_get
[ "${COMPREPLY[*]}" = "--ca-certificate" ] || { echo "completed --ca to: ${COMPREPLY[*]}" >&2; exit 1; }

folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
mkdir "$folder/sub"
touch "$folder/file"
COMP_WORDS=(dorvane-get -d "$folder/")
COMP_CWORD=2
_dorvane_get
[ "${COMPREPLY[*]}" = "$folder/sub" ] || { echo "completed -d to: ${COMPREPLY[*]}" >&2; exit 1; }
echo "completion_test: $(wc -w <<<"$options") options known to both"
