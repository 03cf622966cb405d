# The program's --help as help2man reads it (every word is the program's
# own):
# - each further usage line (and its continuation lines) becomes one line
#   marked "or:", the form help2man takes into the SYNOPSIS;
# - the one-line summary after the usage is left out: the page's NAME says it;
# - a heading "Options:" goes before the first option line, so that the
#   options form the section OPTIONS;
# - of the paragraphs after the options, those that sum up the environment
#   and the exit status are left out, as the page has sections of their own
#   for them (vorlan4.h2m); the others go before the options, to the end of
#   the DESCRIPTION.
BEGIN { part = "usage" }
part == "usage" && NR == 1 { held = $0; next }
part == "usage" && /^       vorlan4 / { print held; held = "  or:  " substr($0, 8); next }
part == "usage" && /^        +[^ ]/ { sub(/^ +/, ""); held = held " " $0; next }
part == "usage" { print held; part = "description"; next }
part == "description" && /^  -/ { part = "options"; options[++optionLines] = "Options:" }
part == "description" { print; next }
part == "options" && /^$/ { part = "after"; paragraph = ""; next }
part == "options" { options[++optionLines] = $0; next }
part == "after" && /^$/ { keep(); next }
part == "after" { paragraph = paragraph $0 "\n"; next }
function keep() {
  if (paragraph != "" && paragraph !~ /^(VORLAN4_|Exit status:)/) kept = kept paragraph "\n"
  paragraph = ""
}
END {
  if (part == "usage") print held
  keep()
  printf "%s", kept
  for (i = 1; i <= optionLines; ++i) print options[i]
}
