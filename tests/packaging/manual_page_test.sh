#!/usr/bin/env bash
# The manual page against the program's --help: every option that --help
# lists has its own entry in the page's OPTIONS section, each paragraph of
# its description is one of the page's, and the page has the sections a user
# looks for. The check of the options is first run on a copy of the page
# with one option's entry taken out, which it must refuse.
#
#   manual_page_test.sh PAGE PROGRAM
set -euo pipefail
page=$1 program=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The options of --help: the names at the start of its option lines.
mapfile -t options < <(LC_ALL=C "$program" --help |
  sed -n 's/^ \{2,6\}\(-[^ ,]*\(, -[^ ,]*\)*\).*/\1/p' | tr ',' '\n' | sed 's/^ *//; s/[=[].*//')
[ ${#options[@]} -ge 5 ] || { echo "only ${#options[@]} options read from --help" >&2; exit 1; }

MANWIDTH=200 LC_ALL=C.UTF-8 man -l "$page" 2>/dev/null | col -b > "$scratch/page"

# Prints each option of --help that has no entry in the rendered page $1 (a
# line of its OPTIONS section that starts with it, or with other names of the
# same option).
missing() {
  sed -n '/^OPTIONS$/,/^[A-Z]/p' "$1" > "$scratch/options"
  local option
  for option in "${options[@]}"; do
    grep -qE -- "^ {7}(-[^ ]*, )*${option}([ ,=]|$)" "$scratch/options" || echo "$option"
  done
}

status=0
# The check must see a missing option: the entry of the first long option
# without a short one, taken out of a copy of the page.
probe=""
for option in "${options[@]}"; do
  case $option in --?*) probe=$option; break ;; esac
done
grep -vE -- "^ {7}${probe}( |$)" "$scratch/page" > "$scratch/cut"
if [ "$(missing "$scratch/cut")" != "$probe" ]; then
  echo "FAIL: the check does not notice $probe taken out of the page" >&2
  status=1
fi

absent=$(missing "$scratch/page")
if [ -n "$absent" ]; then
  echo "FAIL: options of --help missing from the manual page:" $absent >&2
  status=1
fi

text=$(cat "$scratch/page")
# Every usage form of --help (its continuation lines joined) in the SYNOPSIS.
synopsis=$(sed -n '/^SYNOPSIS$/,/^[A-Z]/p' "$scratch/page" | tr -s ' \n' ' ')
while IFS= read -r form; do
  [[ $synopsis == *"$form"* ]] || { echo "FAIL: the SYNOPSIS lacks: $form" >&2; status=1; }
done < <(LC_ALL=C "$program" --help | awk '
  NR == 1 { sub(/^Usage: /, ""); form = $0; next }
  /^       vorlan4 / { print form; sub(/^ +/, ""); form = $0; next }
  /^        +[^ ]/ { sub(/^ +/, ""); form = form " " $0; next }
  { print form; exit }' | tr -s ' ')
for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" ENVIRONMENT FILES EXAMPLES "SEE ALSO"; do
  grep -qx "$section" <<<"$text" || { echo "FAIL: no section $section" >&2; status=1; }
done
# Every variable and exit status that --help sums up at its end has an entry
# of its own on the page, where the page says them in full (the summary is
# left out of it).
help=$(LC_ALL=C "$program" --help)
variables=$(sed -n 's/^\(VORLAN4_[A-Z_]*\)=.*/\1/p' <<<"$help")
for variable in VORLAN4_DRIVE_X $variables; do
  sed -n '/^ENVIRONMENT$/,/^[A-Z]/p' <<<"$text" | grep -q "^ \{7\}$variable" ||
    { echo "FAIL: $variable not in ENVIRONMENT" >&2; status=1; }
done
statuses=$(sed -n '/^Exit status:/,/^$/p' <<<"$help" | grep -o '\b[0-9]\+\b' | sort -u)
[ -n "$statuses" ] || { echo "FAIL: no exit status read from --help" >&2; status=1; }
for number in $statuses; do
  sed -n '/^EXIT STATUS$/,/^[A-Z]/p' <<<"$text" | grep -qE "^ {7}([0-9]+, )*$number(,| |$)" ||
    { echo "FAIL: exit status $number of --help not in EXIT STATUS" >&2; status=1; }
done

# Each paragraph of --help's description (after the usage and its one-line
# summary) and of its end (but for the summaries above) is one paragraph of
# the page, said once: none left out, none run into another, none twice.
paragraphs() { awk 'BEGIN { RS = "" } { gsub(/[ \t\n]+/, " "); sub(/^ /, ""); sub(/ $/, ""); print }'; }
MANWIDTH=200 LC_ALL=C.UTF-8 man -l "$page" 2>/dev/null | col -bx |
  sed 's/\xe2\x80\x90$/\x01/' | sed -e ':a' -e '/\x01$/{N;s/\x01\n *//;ba' -e '}' | paragraphs > "$scratch/page-paragraphs"
awk '
  NR == 1 || /^       vorlan4 / || (part == "" && /^        +[^ ]/) { next }
  part == "" { part = "summary"; next }
  part != "options" && /^  -/ { part = "options"; next }
  part == "options" && /^$/ { part = "end" }
  part == "options" { next }
  { print }' <<<"$help" | paragraphs | grep -vE '^(VORLAN4_|Exit status:)' > "$scratch/help-paragraphs"
[ "$(wc -l < "$scratch/help-paragraphs")" -ge 3 ] ||
  { echo "FAIL: only $(wc -l < "$scratch/help-paragraphs") paragraphs read from --help" >&2; status=1; }
while IFS= read -r paragraph; do
  found=$(grep -cxF -- "$paragraph" "$scratch/page-paragraphs" || true)
  [ "$found" = 1 ] || { echo "FAIL: the page has $found times the paragraph of --help: $paragraph" >&2; status=1; }
done < "$scratch/help-paragraphs"
# The summaries themselves are not on the page: the one-line summary after
# the usage (NAME says it) and those of the end.
mapfile -t summaries < <(sed -n '/^Usage:/,/^[^ U]/p' <<<"$help" | tail -n 1
  grep -E '^(VORLAN4_[A-Z_]*=|Exit status:)' <<<"$help")
for line in "${summaries[@]}"; do
  ! grep -qF -- "${line:0:40}" "$scratch/page-paragraphs" || { echo "FAIL: the page repeats: $line" >&2; status=1; }
done
version=$("$program" --version)
grep -q "${version#vorlan4 }" <<<"$text" || { echo "FAIL: the page is not of $version" >&2; status=1; }

[ $status -eq 0 ] && echo "manual page: all ${#options[@]} options of --help (${options[*]}) have an entry"
exit $status
