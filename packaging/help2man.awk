# The program's --help as help2man reads it: each further usage line (and
# its continuation lines) becomes one line marked "or:", the form help2man
# takes into the SYNOPSIS, and a heading "Options:" goes before the first
# option line, so that the options form the section OPTIONS. Every word is
# the program's own.
BEGIN { usage = 1 }
usage && NR == 1 { held = $0; next }
usage && /^       vorlan4 / { print held; held = "  or:  " substr($0, 8); next }
usage && /^        +[^ ]/ { sub(/^ +/, ""); held = held " " $0; next }
usage { print held; usage = 0 }
!options && /^  -/ { print "Options:"; options = 1 }
{ print }
END { if (usage) print held }
