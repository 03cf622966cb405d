#!/usr/bin/env bash
# The bash completion of vorlan4, driven in bash as the shell drives it (with
# bash-completion's own functions): the words offered after what is typed, in
# a scratch folder of map files, other files and folders. The completion is
# made from the option table when the program is built; --help, made from
# the same table, is read here on its own: the completion must offer the
# options --help lists, and a value after each option that takes one there.
#
#   completion_test.sh COMPLETION PROGRAM
set -euo pipefail
completion=$(realpath "$1") program=$(realpath "$2")
library=/usr/share/bash-completion/bash_completion
[ -r "$library" ] || { echo "no $library (Debian package bash-completion)" >&2; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
mkdir maps sub
touch a.txt B.TXT c.Stt d.pct e.csv list.lst -- -x.txt maps/m.stt
# The options of --help, read here independently of the completion.
options=$(LC_ALL=C "$program" --help | sed -n 's/^ \{2,6\}\(-[^ ,]*\(, -[^ ,]*\)*\).*/\1/p' |
  tr ',' '\n' | sed 's/^ *//' | sort | tr '\n' ' ')
processors=$(seq 1 "$(nproc)" | LC_ALL=C sort | tr '\n' ' ')

# Each case: the words typed (the last one the word being completed, "" for
# a new word), then the words offered, sorted, each followed by a blank.
cases=(
  "-|$options"
  "--fi|--files-from "
  "--ver|--version "
  "-j |$processors"
  "--jobs |$processors"
  "--jobs=|$processors"
  " |-x.txt B.TXT a.txt c.Stt maps sub "
  "a|a.txt "
  "maps/|maps/m.stt "
  "-q --files-from |-x.txt B.TXT a.txt c.Stt d.pct e.csv list.lst maps sub "
  "--files-from l|list.lst "
  "--drive |d= "
  "--drive d=m|d=maps "
  "-- -|-x.txt "
  "-j 4 -- --|"
  "--export -q |-x.txt B.TXT a.txt c.Stt maps sub "
  "--plot-format |pdf png svg "
  "--plot-format=p|pdf png "
  "--plot-format svg,p|svg,pdf svg,png "
  "--plot-format svg,|svg,pdf svg,png "
  "--plot-format pdf,svg,|pdf,svg,png "
  "--plot-format svg,pdf,png,|"
  "--plot-size |170x120 85x75 "
  "--plot-size=8|85x75 "
  "--plot-format pdf |-x.txt B.TXT a.txt c.Stt maps sub "
)

# Whether each option of --help takes a value (the word after its names
# there): after it and "--", an option that takes one is offered no option,
# and one that takes none is offered the options ("--" aside: after it every
# word is a FILE).
while read -r option value; do
  if [ "$option" = -- ]; then
    continue
  elif [ -n "$value" ]; then
    cases+=("$option --|")
  else
    cases+=("$option --|$(printf '%s\n' $options | grep -- '^--' | LC_ALL=C sort | tr '\n' ' ')")
  fi
done < <(LC_ALL=C "$program" --help |
  sed -n 's/^ \{2,6\}\(-[^ ,]*\(, -[^ ,]*\)*\)\( \([^ -][^ ]*\)\)\{0,1\}\( .*\)\{0,1\}$/\1 \4/p' |
  sed 's/^-[^ ,]*, //')

status=0
for case in "${cases[@]}"; do
  typed=${case%%|*} expected=${case#*|}
  offered=$(bash --norc --noprofile -c '
    source "$1"; source "$2"; shift 2
    program=$1 typed=$2
    read -r -a words <<<"$typed"
    [[ $typed == *" " || -z $typed ]] && words+=("")
    COMP_WORDS=("$program" "${words[@]}")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="$program $typed"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _vorlan4 "$program" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    [ ${#COMPREPLY[@]} -eq 0 ] || printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort | tr "\n" " "' \
    _ "$library" "$completion" "$program" "$typed")
  if [ "$offered" != "$expected" ]; then
    echo "FAIL: after 'vorlan4 $typed' offered '$offered', expected '$expected'" >&2
    status=1
  fi
done
[ $status -eq 0 ] && echo "bash completion: ${#cases[@]} cases as expected"
exit $status
