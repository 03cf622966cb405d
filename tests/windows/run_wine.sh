#!/usr/bin/env bash
# The Windows build under Wine. Cross-builds vorlan4.exe with mingw-w64
# (build-mingw/), starts Wine once in a scratch prefix, and runs the program
# with drive D: mapped by the prefix's dosdevices/d: onto a scratch folder:
#
#   - the reference runs of tests/data/golden, byte for byte (the console
#     with LF replaced by CR LF, the score file as it is), exit status and
#     failure line;
#   - the Windows cases: letter case, Japanese names whose second byte is a
#     separator byte, a missing drive, invalid names, a folder as a name, a
#     read-only score file, CR LF and 0x1A in the data, the whole 32-bit exit
#     status (through exit_status.exe, since Linux sees only its low byte),
#     --drive and VORLAN4_DRIVE_D, replies piped in code page 932 and UTF-8,
#     nothing written outside the drive, and the help's defaults and statuses;
#   - one run in a console (a pseudo-terminal, which Wine makes the console):
#     WriteConsoleW, ReadConsoleW and the end-of-run notice (Wine passes the
#     first typed reply on only after about ten seconds);
#   - the unit tests that hold on Windows, cross-built and run under Wine.
#
# Run as root (as CI does), Wine runs as nobody, so that a read-only file is
# refused as it is for a user. Needs g++-mingw-w64-x86-64-posix, wine, wine64
# and googletest (its sources). KEEP_SCRATCH=1 keeps the scratch folder
# (/tmp/vorlan4-wine.*) for a look at what the runs wrote.
set -euo pipefail
cd "$(dirname "$0")/../.."
source_dir=$PWD
golden_dir="$source_dir/tests/data/golden"
export LC_ALL=C  # every byte as it is; Wine gets a UTF-8 locale of its own
jobs="${JOBS:-$(nproc)}"
started=$SECONDS

for tool in x86_64-w64-mingw32-g++-posix wine wineboot wineserver /usr/src/googletest; do
  if ! command -v "$tool" >/dev/null && [ ! -d "$tool" ]; then
    echo "run_wine.sh: $tool is missing; install g++-mingw-w64-x86-64-posix, wine, wine64" \
         "and googletest" >&2
    exit 1
  fi
done

# The ZIP of the package target is what is tested: its vorlan4.exe runs.
toolchain=()
[ -f build-mingw/CMakeCache.txt ] || toolchain=(--toolchain cmake/mingw-w64-x86_64.cmake)
cmake -S . -B build-mingw "${toolchain[@]}" -DCMAKE_BUILD_TYPE=Release \
  -DVORLAN4_TESTS=OFF -DVORLAN4_BENCH=OFF >/dev/null
cmake --build build-mingw -j"$jobs" --target package >/dev/null
zip=(build-mingw/vorlan4-*-win64.zip)

built=$SECONDS

scratch="$(mktemp -d /tmp/vorlan4-wine.XXXXXX)"
chmod 755 "$scratch"
(cd "$scratch" && cmake -E tar xf "$source_dir/${zip[0]}")
cp "$scratch"/vorlan4-*-win64/bin/vorlan4.exe "$scratch/"
x86_64-w64-mingw32-g++-posix -municode -O2 -static -o "$scratch/exit_status.exe" \
  tests/windows/exit_status.cpp
"${CXX:-g++}" -O2 -o "$scratch/console_driver" tests/windows/console_driver.cpp

if [ "$(id -u)" = 0 ]; then
  as_user() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
  own() { chown -R 65534:65534 "$@"; }
else
  as_user() { "$@"; }
  own() { :; }
fi
own "$scratch"

prefix="$scratch/prefix"
# Wine's own environment only: no display, no VORLAN4_ setting of the caller,
# UTF-8 file names on the Linux side, the server's socket folder in the
# scratch folder (TMPDIR).
mkdir "$scratch/tmp"
own "$scratch/tmp"
wine_env=(env -i PATH="$PATH" HOME="$scratch" TMPDIR="$scratch/tmp" WINEPREFIX="$prefix" WINEDEBUG=-all
          WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8)
in_wine() { as_user "${wine_env[@]}" "$@"; }

cleanup() {
  in_wine wineserver -k 2>/dev/null || true
  [ -n "${KEEP_SCRATCH:-}" ] || rm -rf "$scratch"
}
trap cleanup EXIT

# Wine's first start in a new prefix takes seconds: it is done once, with a
# server that stays for the whole stage.
mkdir "$prefix"
own "$prefix"
in_wine wineserver -p
if ! in_wine timeout 600 wineboot -i </dev/null >/dev/null 2>&1; then
  echo "run_wine.sh: wineboot did not finish in a fresh prefix" >&2
  exit 1
fi
booted=$SECONDS

passed=0
failed=0
check() {  # description, then a command that succeeds when the check holds
  local description="$1"
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL: $case_name: $description" >&2
  fi
}

winpath() { local p="${1//\//\\}"; printf 'Z:%s' "$p"; }

# A case's folder: its own copy of a drive (from a golden run or empty).
new_case() {  # name [golden run whose drive is copied]
  case_name="$1"
  case_dir="$scratch/cases/$1"
  mkdir -p "$case_dir/d/data/map"
  if [ $# -ge 2 ]; then cp -r "$golden_dir/$2/d/." "$case_dir/d/"; fi
  map_drive_d "$case_dir/d"
}
# Drive D: of the prefix is always the link drive-d, which each case points
# at its own folder (or at nothing): Wine's own drive list never changes, so
# nothing it keeps of it can be stale.
ln -s "$scratch/drive-d" "$prefix/dosdevices/d:"
map_drive_d() { ln -sfn "$1" "$scratch/drive-d"; }
unmap_drive_d() { ln -sfn "$scratch/no-such-drive" "$scratch/drive-d"; }

# Runs vorlan4.exe in the case's folder with the replies of file $1; more
# arguments go to the program, VAR=VALUE before -- into its environment.
run() {
  local replies="$1"
  shift
  local vars=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do vars+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  own "$case_dir"
  set +e
  (cd "$case_dir" && in_wine "${vars[@]}" wine "$scratch/vorlan4.exe" "$@" \
     <"$replies" >"$case_dir/out" 2>"$case_dir/err")
  status=$?
  set -e
}
# The whole exit status of the same run, as Windows gives it.
windows_status() {
  local replies="$1"
  shift
  own "$case_dir"
  # The status goes to a file of its own, written once the program has
  # ended: nothing the program or Wine prints can come before or after it.
  rm -f "$case_dir/status"
  (cd "$case_dir" && in_wine wine "$scratch/exit_status.exe" 'Z:'"${case_dir//\//\\}"'\status' \
     "$scratch/vorlan4.exe" "$@" <"$replies" >/dev/null 2>&1)
  tr -d '\r\n' <"$case_dir/status" 2>/dev/null || echo "no status written"
}

crlf() { sed 's/$/\r/' "$1"; }
same_bytes() { cmp -s "$1" "$2"; }
same_console_as() { crlf "$1" | cmp -s - "$case_dir/out"; }
err_has_line() { tr -d '\r' <"$case_dir/err" | grep -aFxq -- "$1"; }
err_first_line_is_system_text() {
  local first
  first="$(head -n 1 "$case_dir/err" | tr -d '\r')"
  [[ "$first" == "vorlan4: "* && "$first" != *"severe ("* ]]
}
status_is() { [ "$status" = "$1" ]; }
files_below() { (cd "$1" && find . -mindepth 1 | LC_ALL=C sort); }
replies() { printf "$@" >"$case_dir/replies"; echo "$case_dir/replies"; }

# ---- The reference runs, at every instruction-set level this machine has ----
skipped_levels=()
for level in plain avx2 avx512; do
  for golden in "$golden_dir"/*/; do
    golden="${golden%/}"
    run_name="$(basename "$golden")"
    new_case "golden_${run_name}_$level" "$run_name"
    expected="$golden/expected.json"
    expected_status="$(sed -n 's/^ *"exit_status": \([0-9]*\).*/\1/p' "$expected")"
    score_file="$(sed -n 's/^ *"score_file": "\(.*\)".*/\1/p' "$expected")"
    run "$golden/replies.txt" "VORLAN4_ISA=$level"
    if [ "$status" = 2 ] && grep -aq 'asks for an instruction set' "$case_dir/err"; then
      skipped_levels+=("$level")
      break
    fi
    check "exit status $expected_status" status_is "$expected_status"
    check "console output, LF as CR LF" same_console_as "$golden/console.bin"
    if [ -n "$score_file" ]; then
      check "score file $score_file" same_bytes "$golden/scores.bin" "$case_dir/d/$score_file"
    else
      check "no score file written" [ "$(files_below "$case_dir/d")" = "$(files_below "$golden/d")" ]
    fi
    message="$(sed -n 's/^ *"message": "\(.*\)".*/\1/p' "$expected" | sed 's/\\\\/\\/g')"
    number="$(sed -n 's/^ *"number": \([0-9]*\).*/\1/p' "$expected")"
    if [ -n "$number" ]; then
      check "failure line" err_has_line "vorlan4: severe ($number): $message"
    fi
  done
done

# ---- The ZIP as its README says to try it -----------------------------------
case_name=zip
unpacked=("$scratch"/vorlan4-*-win64)
check "the ZIP holds the README" [ -f "${unpacked[0]}/README.md" ]
check "the ZIP holds the licence" cmp -s "${unpacked[0]}/LICENSE" "$source_dir/LICENSE"
check "the ZIP holds the sample drive" [ -f "${unpacked[0]}/drive-d/data/map/sample.txt" ]
own "${unpacked[0]}"
set +e
(cd "${unpacked[0]}" && printf '1\nsample\n' |
   in_wine wine 'bin\vorlan4.exe' --drive d=drive-d >/dev/null 2>&1)
status=$?
set -e
check "bin\\vorlan4.exe --drive d=drive-d on the sample" status_is 0
check "its score file in drive-d" [ -s "${unpacked[0]}/drive-d/data/map/sample.pct" ]

# ---- Exit status as Windows sees it ---------------------------------------
new_case exit_status missing_file
check "0xC000001D after failure 29" [ "$(windows_status "$golden_dir"/missing_file/replies.txt)" = 0xC000001D ]
new_case exit_status_normal at_n060
check "0 after a normal run" [ "$(windows_status "$golden_dir"/at_n060/replies.txt)" = 0x00000000 ]
check "2 for a refused command line" [ "$(windows_status /dev/null --no-such-option)" = 0x00000002 ]

# ---- The help names this system's defaults and statuses ---------------------
new_case help
run /dev/null -- --help
help_text="$(tr -d '\r' <"$case_dir/out" | tr -s '\n ' '  ')"  # its lines joined
help_says() { [[ "$help_text" == *"$1"* ]]; }
help_lacks() { [[ "$help_text" != *"$1"* ]]; }
check "--help: status 0" status_is 0
check "--help: d: is drive D: itself by default" help_says "default for d: is the system's own drive D:,"
check "--help does not name /mnt/d" help_lacks /mnt/d
check "--help: the condition value after a failure" help_says "C0000000 plus the failure number after a failure"
check "--help: the status of an interrupt" help_says "(status C000013A)"
check "--help does not name the POSIX statuses" help_lacks "130 or 143"

# ---- Letter case: the file system's own ---------------------------------------
new_case letter_case
mkdir -p "$case_dir/d/DATA/Map"
rm -rf "$case_dir/d/data"
cp "$golden_dir"/at_n060/d/data/map/at60.txt "$case_dir/d/DATA/Map/AT60.TXT"
run "$golden_dir"/at_n060/replies.txt
check "a name in another letter case is opened" status_is 0
check "console output" same_console_as "$golden_dir"/at_n060/console.bin
check "score file beside it" same_bytes "$golden_dir"/at_n060/scores.bin "$case_dir/d/DATA/Map/at60.pct"

# ---- Japanese names: 表 is 0x95 0x5C, ポ is 0x83 0x7C ---------------------------
japanese_console() {  # the golden console with at60 replaced by the name
  local replacement="${1//\\/\\\\}"  # a 0x5C byte is no escape for sed
  sed "s#at60#$replacement#g" "$golden_dir/at_n060/console.bin" >"$case_dir/expected.bin"
  same_console_as "$case_dir/expected.bin"
}
new_case japanese_cp932
cp "$golden_dir"/at_n060/d/data/map/at60.txt "$case_dir/d/data/map/表ポ.txt"
run "$(replies '1\n\x95\x5C\x83\x7C\n')"
check "name in code page 932 piped in" status_is 0
check "console output names the file" japanese_console $'\x95\x5C\x83\x7C'
check "score file 表ポ.pct" same_bytes "$golden_dir"/at_n060/scores.bin "$case_dir/d/data/map/表ポ.pct"

new_case japanese_utf8
cp "$golden_dir"/at_n060/d/data/map/at60.txt "$case_dir/d/data/map/表ポ.txt"
run "$(replies '1\n表ポ\n')" VORLAN4_CONSOLE_ENCODING=utf-8
check "name in UTF-8 piped in" status_is 0
iconv -f CP932 -t UTF-8 "$golden_dir/at_n060/console.bin" | sed 's/at60/表ポ/g' >"$case_dir/utf8.bin"
check "console output in UTF-8" same_console_as "$case_dir/utf8.bin"
check "score file 表ポ.pct" same_bytes "$golden_dir"/at_n060/scores.bin "$case_dir/d/data/map/表ポ.pct"

new_case japanese_missing
run "$(replies '1\n\x95\x5C\x83\x7C\n')"
check "missing Japanese name: 29" status_is 29
check "failure line names it in code page 932" \
  err_has_line $'vorlan4: severe (29): file not found, unit 7, file d:\\data\\map\\\x95\x5C\x83\x7C.txt'

# ---- Drives -------------------------------------------------------------------
new_case missing_drive at_n060
unmap_drive_d
run "$golden_dir"/at_n060/replies.txt
check "a drive that does not exist: 42" status_is 42
check "failure line" err_has_line 'vorlan4: severe (42): no such device, unit 7, file d:\data\map\at60.txt'
check "hint line" err_has_line 'vorlan4: drive D: does not exist or is not ready; map it with VORLAN4_DRIVE_D=DIR or --drive d=DIR'

new_case drive_option at_n060
unmap_drive_d
run "$golden_dir"/at_n060/replies.txt -- --drive "d=$(winpath "$case_dir/d")"
check "--drive d=folder: a normal run" status_is 0
check "console output" same_console_as "$golden_dir"/at_n060/console.bin
check "score file" same_bytes "$golden_dir"/at_n060/scores.bin "$case_dir/d/data/map/at60.pct"

new_case drive_relative at_n060
unmap_drive_d
run "$golden_dir"/at_n060/replies.txt -- --drive d=d
check "--drive d=relative folder: a normal run" status_is 0
check "score file" same_bytes "$golden_dir"/at_n060/scores.bin "$case_dir/d/data/map/at60.pct"

new_case drive_variable at_n060
unmap_drive_d
run "$golden_dir"/at_n060/replies.txt "VORLAN4_DRIVE_D=$(winpath "$case_dir/d")"
check "VORLAN4_DRIVE_D=folder: a normal run" status_is 0
check "score file" same_bytes "$golden_dir"/at_n060/scores.bin "$case_dir/d/data/map/at60.pct"

new_case drive_option_missing at_n060
run "$golden_dir"/at_n060/replies.txt -- --drive "d=$(winpath "$case_dir/none")"
check "--drive onto a missing folder: 42" status_is 42
check "hint names the folder" err_has_line "vorlan4: drive D: is the host directory $(winpath "$case_dir/none"), which does not exist or is not a directory; map it with VORLAN4_DRIVE_D=DIR or --drive d=DIR"

# ---- Names --------------------------------------------------------------------
new_case invalid_name at_n060
before="$(files_below "$case_dir/d")"
run "$(replies '1\na<b\n')"
check "an invalid name: 43" status_is 43
check "failure line" err_has_line 'vorlan4: severe (43): file name specification error, unit 7, file d:\data\map\a<b.txt'
check "nothing written" [ "$(files_below "$case_dir/d")" = "$before" ]

new_case climbing
mkdir -p "$case_dir/d/sub"
map_drive_d "$case_dir/d/sub"
cp "$golden_dir/at_n060/d/data/map/at60.txt" "$case_dir/d/x.txt"
before="$(files_below "$case_dir/d")"
run "$(replies "1\n'..\\\\..\\\\..\\\\x'\n")"
check "climbing above the root stays on the drive: 29" status_is 29
check "failure line" err_has_line 'vorlan4: severe (29): file not found, unit 7, file d:\x.txt'
check "nothing read or written outside the drive" [ "$(files_below "$case_dir/d")" = "$before" ]

new_case directory_as_name at_n060
mkdir "$case_dir/d/data/map/dir.txt"
run "$(replies '1\ndir\n')"
check "a folder given as a file name: 30" status_is 30
check "failure line" err_has_line 'vorlan4: severe (30): open failure, unit 7, file d:\data\map\dir.txt'
check "the system's text first" err_first_line_is_system_text

# ---- A batch run --------------------------------------------------------------
# Files named on the command line, two at once; the output is that of the
# POSIX build of the same sources (build/, made by the first stage of the
# test command) with CR LF line ends.
new_case batch
cp "$golden_dir/at_n060/d/data/map/at60.txt" "$golden_dir/stt_n250/d/data/map/st250.stt" "$case_dir/"
run /dev/null -- -j 2 at60.txt st250.stt missing.txt
check "a batch with a missing file: 29" status_is 29
check "score file of at60.txt" same_bytes "$golden_dir/at_n060/scores.bin" "$case_dir/at60.pct"
check "score file of st250.stt" same_bytes "$golden_dir/stt_n250/scores.bin" "$case_dir/st250.pcs"
check "failure line" err_has_line 'vorlan4: severe (29): file not found, unit 7, file missing.txt'
check "no temporary file left" [ -z "$(find "$case_dir" -name '.vorlan4-*')" ]
if [ -x build/app/vorlan4 ]; then
  mkdir "$case_dir/posix"
  cp "$case_dir/at60.txt" "$case_dir/st250.stt" "$case_dir/posix/"
  (cd "$case_dir/posix" && VORLAN4_CONSOLE_ENCODING=cp932 "$source_dir/build/app/vorlan4" -j 2 \
     at60.txt st250.stt missing.txt >../posix.out 2>/dev/null) || true
  check "standard output as the POSIX build's, LF as CR LF" same_console_as "$case_dir/posix.out"
fi

# ---- An archive: -o, --table, --check ------------------------------------------
# The score files under a folder of their own, with Windows separators; the
# table the same bytes as the POSIX build's; the check finds them the same,
# then one changed digit, and writes nothing; a folder in the archive is
# refused.
new_case archive
mkdir "$case_dir/maps"
cp "$golden_dir/at_n060/d/data/map/at60.txt" "$golden_dir/stt_n250/d/data/map/st250.stt" "$case_dir/maps/"
run /dev/null -- -q -o results --table t.csv 'maps\at60.txt' 'maps\st250.stt'
check "-o and --table: a normal batch" status_is 0
check "score file of at60.txt under results" same_bytes "$golden_dir/at_n060/scores.bin" "$case_dir/results/at60.pct"
check "score file of st250.stt under results" same_bytes "$golden_dir/stt_n250/scores.bin" "$case_dir/results/st250.pcs"
check "nothing written beside the maps" [ "$(files_below "$case_dir/maps")" = "$(printf './at60.txt\n./st250.stt')" ]
if [ -x build/app/vorlan4 ]; then
  (cd "$case_dir" && "$source_dir/build/app/vorlan4" -q -o posix-results --table posix.csv maps/at60.txt maps/st250.stt \
     >/dev/null 2>&1) || true
  check "the table as the POSIX build's, but for the separators" \
    sh -c 'tr "\\\\" / <"$1" | cmp -s - "$2"' - "$case_dir/t.csv" "$case_dir/posix.csv"
fi
before="$(files_below "$case_dir/results")"
run /dev/null -- --check -o results 'maps\at60.txt' 'maps\st250.stt'
check "--check of unchanged files: 0" status_is 0
check "--check: the lines" [ "$(tr -d '\r' <"$case_dir/out")" = "$(printf 'maps\\at60.txt: same\nmaps\\st250.stt: same')" ]
sed -i '3s/^\(.\{17\}\)[0-9]/\19/' "$case_dir/results/at60.pct"
if ! cmp -s "$golden_dir/at_n060/scores.bin" "$case_dir/results/at60.pct"; then
  run /dev/null -- --check -o results 'maps\at60.txt'
  check "--check of a changed file: 1" status_is 1
  check "--check names record 3, column 18" grep -aq 'record 3, column 18' "$case_dir/out"
fi
check "--check writes nothing" [ "$(files_below "$case_dir/results")" = "$before" ]
run /dev/null -- -q -o 'maps\new' 'maps\at60.txt'
check "-o in the archive: refused, 2" status_is 2
check "-o in the archive: nothing made" [ ! -e "$case_dir/maps/new" ]

# A --files-from list under -o: each entry at its whole path below DIR, an
# absolute one without its drive and first separator; '..' refused.
printf 'maps\\at60.txt\r\n%s\r\n' "$(winpath "$case_dir/maps/st250.stt")" >"$case_dir/list"
run /dev/null -- -q -o listed --files-from list
check "-o with a list: a normal batch" status_is 0
check "a relative entry at its path below DIR" \
  same_bytes "$golden_dir/at_n060/scores.bin" "$case_dir/listed/maps/at60.pct"
check "an absolute entry at its path below DIR, without Z:\\" \
  same_bytes "$golden_dir/stt_n250/scores.bin" "$case_dir/listed${case_dir}/maps/st250.pcs"
printf 'maps\\..\\maps\\at60.txt\r\n' >"$case_dir/up"
run /dev/null -- -q -o up-results --files-from up
check "-o with a list entry holding '..': refused, 2" status_is 2
check "-o with '..': the entry named" grep -aqF "names 'maps\\..\\maps\\at60.txt'" "$case_dir/err"
check "-o with '..': nothing made" [ ! -e "$case_dir/up-results" ]

# ---- FILE arguments that are not map files -----------------------------------
new_case passed_over
mkdir "$case_dir/maps"
cp "$golden_dir/at_n060/d/data/map/at60.txt" "$case_dir/maps/"
printf 'old\r\n' >"$case_dir/maps/at60.pct"
run /dev/null -- -q 'maps\at60.pct' 'maps\at60.txt' 'nowhere\'
check "a batch with FILE arguments passed over: 0" status_is 0
check "a score file named: passed over" err_has_line 'vorlan4: maps\at60.pct: passed over, not a map file (.txt or .stt)'
check "a folder that is not there" err_has_line 'vorlan4: nowhere\: no such file or folder'
check "the summary counts them" err_has_line 'vorlan4: 3 files: 1 analysed, 0 failed, 2 passed over'
run /dev/null -- -q 'maps\at60.pct'
check "no FILE names a map file: 2" status_is 2

# ---- A standard output whose reader has gone ----------------------------------
# A pipe whose reading end is closed before the batch starts: the batch ends
# without a word, with 141; the dialogue keeps its 38.
new_case closed_pipe
mkdir "$case_dir/maps"
names=()
for i in $(seq 1 40); do
  cp "$golden_dir/at_n060/d/data/map/at60.txt" "$case_dir/maps/m$i.txt"
  names+=("maps\\m$i.txt")
done
into_closed_pipe() {  # the program's arguments; sets status, stderr in err
  own "$case_dir"
  set +e
  (cd "$case_dir" && python3 -c '
import os, subprocess, sys
r, w = os.pipe()
os.close(r)
with open("err", "wb") as err:
    sys.exit(subprocess.run(sys.argv[1:], stdin=subprocess.DEVNULL, stdout=w, stderr=err).returncode)
' "${as_user_command[@]}" "${wine_env[@]}" wine "$scratch/vorlan4.exe" "$@")
  status=$?
  set -e
}
as_user_command=()
[ "$(id -u)" = 0 ] && as_user_command=(setpriv --reuid=65534 --regid=65534 --clear-groups)
into_closed_pipe -j 2 "${names[@]}"
check "a closed pipe ends the batch with 141" status_is 141
check "a closed pipe: nothing on standard error" [ ! -s "$case_dir/err" ]
check "a closed pipe: no file started beyond those done ahead" [ "$(find "$case_dir/maps" -name '*.pct' | wc -l)" -lt 40 ]
check "a closed pipe: no temporary file left" [ -z "$(find "$case_dir" -name '.vorlan4-*')" ]
map_drive_d "$case_dir/maps"
into_closed_pipe --drive "d=$(winpath "$case_dir/maps")"
check "the dialogue into a closed pipe: 38" status_is 38

# ---- Notices in the user's language -----------------------------------------
# Wine takes the user's UI language from the Linux locale variables.
new_case notice_english at_n060
run "$(replies "1\n'at60 extra'\n")"
check "a cut name: a normal run" status_is 0
check "the notice in English" err_has_line 'vorlan4: note: the name is cut to at60 (at most 12 characters, up to the first blank)'
new_case notice_japanese at_n060
run "$(replies "1\n'at60 extra'\n")" LC_ALL=ja_JP.UTF-8
check "the notice in Japanese where the UI language is Japanese" err_has_line \
  "$(printf 'vorlan4: 注意: 名前は at60 に切り詰められました（12 文字まで、最初の空白の前まで）' | iconv -f UTF-8 -t CP932)"

# ---- Files ----------------------------------------------------------------------
new_case read_only_score at_n060
printf 'old\r\n' >"$case_dir/d/data/map/at60.pct"
chmod 444 "$case_dir/d/data/map/at60.pct"
run "$golden_dir"/at_n060/replies.txt
check "a read-only score file: 47" status_is 47
check "failure line" err_has_line 'vorlan4: severe (47): write to READONLY file, unit 8, file d:\data\map\at60.pct'
check "the read-only file is kept" [ "$(cat "$case_dir/d/data/map/at60.pct")" = $'old\r' ]

new_case read_only_data at_n060
chmod 444 "$case_dir/d/data/map/at60.txt"
run "$golden_dir"/at_n060/replies.txt
check "a read-only data file reads normally" status_is 0
check "score file" same_bytes "$golden_dir"/at_n060/scores.bin "$case_dir/d/data/map/at60.pct"

new_case crlf_and_1a
{
  printf '60 \x1A\x1A\r\n'  # the rest of the count's record is never read
  tail -n +2 "$golden_dir"/at_n060/d/data/map/at60.txt | sed 's/$/\r/'
  printf '\x1A\r\nnot read\r\n'
} >"$case_dir/d/data/map/at60.txt"
run "$golden_dir"/at_n060/replies.txt
check "CR LF lines and 0x1A bytes in the data: a normal run" status_is 0
check "console output" same_console_as "$golden_dir"/at_n060/console.bin
check "score file" same_bytes "$golden_dir"/at_n060/scores.bin "$case_dir/d/data/map/at60.pct"

new_case longer_score_file at_n060
head -c 20000 /dev/zero | tr '\0' x >"$case_dir/d/data/map/at60.pct"
run "$golden_dir"/at_n060/replies.txt
check "an older, longer score file is cut" same_bytes "$golden_dir"/at_n060/scores.bin "$case_dir/d/data/map/at60.pct"

new_case replies_crlf at_n060
run "$(replies '1\r\nat60\r\n')"
check "replies with CR LF line ends" same_console_as "$golden_dir"/at_n060/console.bin

new_case no_replies at_n060
run /dev/null
check "no replies at all: 24" status_is 24
check "failure line" err_has_line 'vorlan4: severe (24): end-of-file during read, unit 5, file stdin'

new_case bad_utf8_reply at_n060
run "$(replies '1\n\xFF\n')" VORLAN4_CONSOLE_ENCODING=utf-8
check "a reply that is no UTF-8: 64" status_is 64
check "failure line" err_has_line 'vorlan4: severe (64): input conversion error, unit 5, file stdin'

# ---- A console: standard streams on a terminal ------------------------------
# On a pseudo-terminal (console_driver), Wine's console is the terminal: the
# program writes with WriteConsoleW (UTF-8 on this terminal), reads the typed
# replies with ReadConsoleW and shows the end-of-run notice.
without_terminal_codes() {
  sed 's/\x1b\[[0-9;?]*[A-Za-z]//g; s/\r//g; s/ *$//' "$@"
}
new_case console at_n060
own "$case_dir"
set +e
(cd "$case_dir" && as_user "${wine_env[@]}" "$scratch/console_driver" "$case_dir/screen" \
   'xxx.stt):' 1 '(xxx.d):' at60 -- wine "$scratch/vorlan4.exe" </dev/null >/dev/null 2>&1)
status=$?
set -e
iconv -f CP932 -t UTF-8 "$golden_dir/at_n060/console.bin" | without_terminal_codes >"$case_dir/expected"
without_terminal_codes "$case_dir/screen" | grep -v -x -e 1 -e at60 -e 'Program Terminated with exit code 0' \
  >"$case_dir/shown"
check "a run in a console" status_is 0
check "every line shown in the console's characters" same_bytes "$case_dir/expected" "$case_dir/shown"
check "the end-of-run notice" grep -aFxq 'Program Terminated with exit code 0' <(without_terminal_codes "$case_dir/screen")
check "score file" same_bytes "$golden_dir/at_n060/scores.bin" "$case_dir/d/data/map/at60.pct"

# ---- Unit tests ---------------------------------------------------------------
# Those whose expectations hold on every system (the code page 932
# conversions, here by the system's own converter; the digits of the
# console's reals; the score file's fields) and the Windows file system's
# own (tests/windows/filesystem_windows_test.cpp), cross-built with the
# googletest sources of Debian's googletest package. The other unit tests
# expect POSIX line ends, exit statuses or process calls.
case_name=unit_tests
unit_dir=build-mingw/unit-tests
gtest_src=/usr/src/googletest/googletest
cross=(x86_64-w64-mingw32-g++-posix -std=c++20 -O1 -ffp-contract=off -I"$gtest_src/include"
       -I"$gtest_src" -I. -Itests)
mkdir -p "$unit_dir"
unit_sources=(platform/encoding_test textio/decimal_digits_test textio/fixed_fields_test
              windows/filesystem_windows_test)
pids=()
for object in gtest-all gtest_main; do
  [ -f "$unit_dir/$object.o" ] ||
    { "${cross[@]}" -c "$gtest_src/src/$object.cc" -o "$unit_dir/$object.o" & pids+=($!); }
done
unit_objects=()
for source in "${unit_sources[@]}"; do
  unit_objects+=("$unit_dir/$(basename "$source").o")
  "${cross[@]}" -c "tests/$source.cpp" -o "${unit_objects[-1]}" & pids+=($!)
done
compiled=true
for pid in "${pids[@]}"; do wait "$pid" || compiled=false; done
check "unit tests cross-built" $compiled
if $compiled; then
  "${cross[@]}" -static -o "$scratch/unit_tests.exe" \
    "${unit_objects[@]}" "$unit_dir/gtest-all.o" "$unit_dir/gtest_main.o" \
    build-mingw/textio/libvorlan4_textio.a build-mingw/platform/libvorlan4_platform.a \
    build-mingw/isa/libvorlan4_isa.a
  own "$scratch/unit_tests.exe"
  set +e
  in_wine wine "$scratch/unit_tests.exe" </dev/null >"$scratch/unit_tests.log" 2>&1
  status=$?
  set -e
  check "unit tests under Wine ($(grep -ao '[0-9]* tests\? from [0-9]* test suites\? ran' "$scratch/unit_tests.log"))" status_is 0
  [ "$status" = 0 ] || cat "$scratch/unit_tests.log" >&2
fi

[ -x build/app/vorlan4 ] ||
  echo "Wine stage: no POSIX build (build/app/vorlan4, the normal stage's); the two comparisons with its output were skipped"
[ ${#skipped_levels[@]} -eq 0 ] ||
  echo "Wine stage: this machine lacks the instruction sets ${skipped_levels[*]}; their reference runs were skipped"
echo "Wine stage: $passed checks passed, $failed failed;" \
     "cross build $((built - started)) s, Wine's start $((booted - built)) s," \
     "the runs $((SECONDS - booted)) s"
[ "$failed" = 0 ]
