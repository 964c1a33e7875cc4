#!/usr/bin/env bash
# The Wine suite: Storeshift.exe and the Windows stand-ins of the product on a
# Wine machine of their own, with a real registry, a real service, real child
# processes and real message boxes, answered through an Xvfb display.
#
#   tests/wine/run-suite.sh <mingw build folder> [--pictures <folder>] [scenario ...]
#
# Everything it makes lives in <build>/wine: the prefix (made fresh with
# wineboot -i), one folder per scenario run (console bytes, message box trace,
# exit code, the machine's logs). --pictures saves a screenshot of each
# distinct box met into that folder (docs/boxes/ for the documentation).
# The scenarios are the rows of the table the native suite runs as well
# (tests/scenarios/scenarios.txt), each on the Wine machine that scenarios.sh
# makes for it, and the cases only Wine runs (scenarios.sh). The table's
# reader, the checks and the driver are below.
#
# It starts its own wineserver (-p, for the prefix) and its own Xvfb, and
# stops both at the end, on failure too. Wine hands Linux only the low 8 bits
# of an exit code, so every run goes through storeshift-launch.exe, which
# records the full 32-bit value. Wine's output is read from files, never from
# pipes: Wine's background processes keep a pipe open.
set -uo pipefail

if [ $# -lt 1 ]; then
  echo "usage: $0 <mingw build folder> [--pictures <folder>] [scenario ...]" >&2
  exit 2
fi
BUILD=$(cd "$1" && pwd) || exit 2
shift
# A picture of each distinct box goes into the build folder; --pictures
# docs/boxes refreshes the ones the README shows.
PICTURES=$BUILD/wine/boxes
if [ "${1:-}" = "--pictures" ]; then
  PICTURES=$2
  shift 2
fi
PICTURES=$(mkdir -p "$PICTURES" && cd "$PICTURES" && pwd) || exit 2
ONLY=("$@")

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
SOURCE=$(cd "$HERE/../.." && pwd)
CATALOGUE=$SOURCE/sys/utils/Storeshift/resources/catalogue.def
TABLE=$SOURCE/tests/scenarios/scenarios.txt
BIN=$BUILD/bin
WORK=$BUILD/wine

export WINEPREFIX=$WORK/prefix
export WINEARCH=win64
export WINEDEBUG=-all
# No Mono or Gecko installer dialogs, no menu entries written into $HOME.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

DRIVE_C=$WINEPREFIX/drive_c
PRODUCT="$DRIVE_C/Program Files/Vantrel/TARN"
PRODUCT_WIN='C:\Program Files\Vantrel\TARN'
STATE=$DRIVE_C/ProgramData/Vantrel/Testbed
TOOLS=$DRIVE_C/Tools
# The current directory of every run, with the planted decoys in it.
CWD=$WORK/cwd

XVFB_PID=""
SERVER_STARTED=0
FAILURES=0
PASSED=0
declare -A PICTURED=()

# ---- Processes of our own ---------------------------------------------------

stop_everything() {
  if [ "$SERVER_STARTED" = 1 ]; then
    wineserver -k >/dev/null 2>&1
    wineserver -w >/dev/null 2>&1
  fi
  if [ -n "$XVFB_PID" ]; then
    kill "$XVFB_PID" 2>/dev/null
    wait "$XVFB_PID" 2>/dev/null
  fi
}
trap stop_everything EXIT
trap 'exit 130' INT TERM

require_tools() {
  local missing=()
  for tool in wine wineserver wineboot Xvfb xdotool import script x86_64-w64-mingw32-objdump; do
    command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "The Wine suite needs: ${missing[*]} (packages wine64 wine xvfb xdotool imagemagick binutils-mingw-w64-x86-64)" >&2
    exit 1
  fi
  for built in Storeshift.exe OrloConfigSupport.dll TarnSystem.dll STORECTL.exe TARNService.exe \
               storeshift-launch.exe storeshift-service.exe storeshift-secret.exe \
               storeshift-planted.exe storeshift-planted-library.dll storeshift-read-catalogue.exe; do
    if [ ! -f "$BIN/$built" ]; then
      echo "Missing from the build: $BIN/$built" >&2
      exit 1
    fi
  done
}

start_display() {
  rm -f "$WORK/display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$WORK/display" >"$WORK/xvfb.log" 2>&1 &
  XVFB_PID=$!
  for _ in $(seq 100); do
    [ -s "$WORK/display" ] && break
    sleep 0.1
  done
  if [ ! -s "$WORK/display" ]; then
    echo "Xvfb did not start (see $WORK/xvfb.log)" >&2
    exit 1
  fi
  export DISPLAY=":$(head -n 1 "$WORK/display")"
}

start_server() {
  wineserver -p >/dev/null 2>&1
  SERVER_STARTED=1
}

# Ends every Wine process of the prefix, the service included, and starts a
# fresh server: Wine's service manager forgets what a previous case did.
restart_server() {
  wineserver -k >/dev/null 2>&1
  wineserver -w >/dev/null 2>&1
  start_server
}

# Runs a Windows command line, its output into files.
win() {
  local out=$1 err=$2
  shift 2
  wine "$@" >"$out" 2>"$err" </dev/null
}

# The Windows name of a Linux path, through Wine's Z: drive.
winpath() {
  local path=${1//\//\\}
  printf 'Z:%s' "$path"
}

# ---- The machine ------------------------------------------------------------

make_prefix() {
  rm -rf "$WINEPREFIX"
  mkdir -p "$WORK"
  echo "Making the Wine machine in $WINEPREFIX"
  if ! wineboot -i >"$WORK/wineboot.log" 2>&1; then
    echo "wineboot failed (see $WORK/wineboot.log)" >&2
    exit 1
  fi
  start_server

  mkdir -p "$PRODUCT" "$TOOLS" "$STATE"
  cp "$BIN/OrloConfigSupport.dll" "$BIN/TarnSystem.dll" "$BIN/STORECTL.exe" "$BIN/TARNService.exe" "$PRODUCT/"
  # The utility lies apart from the product, so that the search order reaches
  # the current directory before the product's folder on PATH: the planted
  # decoys would win there if the current directory were searched.
  cp "$BIN/Storeshift.exe" "$BIN/storeshift-launch.exe" "$BIN/storeshift-service.exe" \
     "$BIN/storeshift-secret.exe" "$BIN/storeshift-read-catalogue.exe" "$TOOLS/"
  rm -rf "$CWD"
  mkdir -p "$CWD"
  cp "$BIN/storeshift-planted.exe" "$CWD/STORECTL.exe"
  cp "$BIN/storeshift-planted-library.dll" "$CWD/OrloConfigSupport.dll"

  local setup=$WORK/setup
  mkdir -p "$setup"
  win "$setup/path.out" "$setup/path.err" reg add \
    'HKLM\System\CurrentControlSet\Control\Session Manager\Environment' /v PATH /t REG_EXPAND_SZ \
    /d "%SystemRoot%\\system32;%SystemRoot%;%SystemRoot%\\system32\\wbem;$PRODUCT_WIN" /f
  win "$setup/sc.out" "$setup/sc.err" sc create TARNService \
    binPath= "\"$PRODUCT_WIN\\TARNService.exe\"" start= demand
  # The PATH is read when the server starts a session.
  restart_server
}

# The scenario's knobs, set before machine_fresh; every scenario starts from
# these defaults.
scenario_defaults() {
  START_PENDING_MS=500   # one dot: the start is still pending at the first query
  STOP_PENDING_MS=500    # one dot
  FAIL_STARTS=0
  REFUSE_STOP=0
  STOP_SETTLES=0
  CREDENTIAL_USER=""
  CREDENTIAL_PASSWORD=""
  MIGRATED=0             # 1: the machine as a forward run leaves it
}

reg_dword() {
  printf '"%s"=dword:%08x\r\n' "$1" "$2"
}

reg_string() {
  local value=${2//\\/\\\\}
  printf '"%s"="%s"\r\n' "$1" "$value"
}

write_text() {
  # write_text <file> <line>... : lines with Windows line ends
  local file=$1
  shift
  : >"$file"
  for line in "$@"; do printf '%s\r\n' "$line" >>"$file"; done
}

access_dsn_lines() {
  ACCESS_DSN=("[ODBC]" "DRIVER=Microsoft Access Driver (*.mdb)" "UID=admin" "FIL=MS Access" "DriverId=25"
              "DefaultDir=$PRODUCT_WIN" "DBQ=$PRODUCT_WIN\\TARN.mdb")
}

msde_dsn_lines() {
  MSDE_DSN=("[ODBC]" "DRIVER=SQL Server" 'SERVER=(local)\VANTREL_LUMASET' "DATABASE=LS20"
            "Trusted_Connection=Yes" "APP=TARN")
}

RECORDS=("Host=WS-0001;Address=10.0.0.11;Agent=4.2" "Host=WS-0002;Address=10.0.0.12;Agent=4.2"
         "Host=SRV-0001;Address=10.0.0.2;Agent=4.1")

# A fresh product installation on Access (or, with MIGRATED=1, on MSDE), the
# service running, nothing recorded yet.
machine_fresh() {
  restart_server
  rm -rf "$STATE" "$CWD/planted.log"
  mkdir -p "$STATE"
  rm -f "$PRODUCT"/*.dsn "$PRODUCT"/*.mdb "$PRODUCT"/*.mdf "$PRODUCT"/*.ldf
  access_dsn_lines
  msde_dsn_lines
  write_text "$PRODUCT/TARN.mdb" "[TARN data store]" "Kind=Access" "[Records]" "${RECORDS[@]}"
  write_text "$STATE/msde-instances.txt" "VANTREL_LUMASET usable"
  local driver="$PRODUCT_WIN\\TarnAccess.dll"
  if [ "$MIGRATED" = 1 ]; then
    write_text "$PRODUCT/TARN.dsn" "${MSDE_DSN[@]}"
    write_text "$PRODUCT/TARN-access.dsn" "${ACCESS_DSN[@]}"
    write_text "$PRODUCT/LS20.mdf" "[TARN data store]" "Kind=MSDE" "Instance=VANTREL_LUMASET" "Database=LS20" \
      "[Records]" "${RECORDS[@]}"
    write_text "$PRODUCT/LS20.ldf" "[TARN data store log]" "Instance=VANTREL_LUMASET" "Database=LS20"
    printf 'VANTREL_LUMASET\tLS20\t%s\\LS20.mdf\t%s\\LS20.ldf\r\n' "$PRODUCT_WIN" "$PRODUCT_WIN" \
      >"$STATE/msde-databases.txt"
    write_text "$STATE/local-host-cache.txt" "VANTREL_LUMASET"
    driver="$PRODUCT_WIN\\TarnMsde.dll"
  else
    write_text "$PRODUCT/TARN.dsn" "${ACCESS_DSN[@]}"
    write_text "$STATE/local-host-cache.txt" "Access"
  fi

  local reg=$RUN/machine.reg
  {
    printf 'REGEDIT4\r\n\r\n'
    printf '[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantrel\\TARN]\r\n\r\n'
    printf '[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantrel\\TARN]\r\n'
    reg_string DataSourceName "$PRODUCT_WIN\\TARN.dsn"
    reg_string DatabaseDriver "$driver"
    printf '\r\n[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantrel\\Testbed\\TARNService]\r\n\r\n'
    printf '[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantrel\\Testbed\\TARNService]\r\n'
    reg_dword StartPendingMs "$START_PENDING_MS"
    reg_dword StopPendingMs "$STOP_PENDING_MS"
    reg_dword RefuseStop "$REFUSE_STOP"
    reg_dword StopSettles "$STOP_SETTLES"
    reg_dword FailStarts 0
  } >"$reg"
  win "$RUN/setup.out" "$RUN/setup.err" reg import "$(winpath "$reg")" ||
    note_failure "the machine's registry could not be imported"

  if [ -n "$CREDENTIAL_USER" ]; then
    printf '%s' "$CREDENTIAL_USER" >"$RUN/secret.in"
    wine 'C:\Tools\storeshift-secret.exe' store 'L$TarnDBUsername' <"$RUN/secret.in" >"$RUN/setup.out" 2>&1 ||
      note_failure "the stored user name could not be written"
    printf '%s' "$CREDENTIAL_PASSWORD" >"$RUN/secret.in"
    wine 'C:\Tools\storeshift-secret.exe' store 'L$TarnDBPassword' <"$RUN/secret.in" >"$RUN/setup.out" 2>&1 ||
      note_failure "the stored password could not be written"
    rm -f "$RUN/secret.in"
  fi

  win "$RUN/service-start.out" "$RUN/setup.err" 'C:\Tools\storeshift-service.exe' start TARNService
  if [ "$(tr -d '\r' <"$RUN/service-start.out")" != "RUNNING" ]; then
    note_failure "TARNService did not start before the run: $(cat "$RUN/service-start.out")"
  fi
  # Counted down by the service itself, so set once it runs.
  if [ "$FAIL_STARTS" != 0 ]; then
    win "$RUN/setup.out" "$RUN/setup.err" reg add 'HKLM\SOFTWARE\Vantrel\Testbed\TARNService' \
      /v FailStarts /t REG_DWORD /d "$FAIL_STARTS" /f
  fi
  rm -f "$STATE/TARNService.log"
}

# ---- Catalogue texts --------------------------------------------------------

# The text of a catalogue entry as catalogue.def spells it (\n, \t escaped),
# which is also how WINEDEBUG=trace+msgbox prints a box's text.
catalogue_text() {
  local name=$1
  sed -n "s/^MESSAGE(MSG_$name, [0-9]*, L\"\\(.*\\)\")\$/\\1/p" "$CATALOGUE"
}

# ---- A run ------------------------------------------------------------------

note_failure() {
  echo "    FAIL: $*"
  CASE_FAILED=1
}

# Starts Storeshift.exe with the arguments, in the planted current directory.
run_storeshift() {
  rm -f "$RUN/exit-code" "$RUN/console" "$RUN/trace"
  EXPECTED_TRACE=()
  RUN_STARTED=$(date +%s%N)
  (cd "$CWD" && WINEDEBUG=-all,trace+msgbox exec wine 'C:\Tools\storeshift-launch.exe' \
      "$(winpath "$RUN/exit-code")" 'C:\Tools\Storeshift.exe' "$@" \
      >"$RUN/console" 2>"$RUN/trace" </dev/null) &
  RUN_PID=$!
}

regex_escape() {
  printf '%s' "$1" | sed 's/[][\.*^$(){}?+|/]/\\&/g'
}

# box <catalogue name> <key> [argument for the text's %S]: waits for the box
# whose caption is <name>_CAPTION, takes its picture, answers it with the key
# (Return: the default, first button; Escape: Cancel; n: No) and notes the
# text that the trace must show for it.
box() {
  local name=$1 key=$2 argument=${3:-}
  [ "$CASE_FAILED" = 1 ] && return
  local caption text window=""
  caption=$(catalogue_text "${name}_CAPTION")
  text=$(catalogue_text "${name}_TEXT")
  [ -n "$argument" ] && text=${text//%S/$argument}
  EXPECTED_TRACE+=("L\"$text\"")
  local pattern="^$(regex_escape "$caption")\$"
  for _ in $(seq 300); do
    window=$(xdotool search --onlyvisible --name "$pattern" 2>/dev/null | head -n 1)
    [ -n "$window" ] && break
    kill -0 "$RUN_PID" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$window" ]; then
    note_failure "no box \"$caption\" appeared"
    return
  fi
  # Let Wine finish drawing before the picture.
  sleep 0.5
  if [ -n "$PICTURES" ] && [ -z "${PICTURED[$name]:-}" ]; then
    local picture
    picture="$PICTURES/$(printf '%s' "$name" | tr 'A-Z_' 'a-z-').png"
    import -window "$window" "$picture" 2>/dev/null && PICTURED[$name]=1
  fi
  xdotool windowfocus --sync "$window" >/dev/null 2>&1
  xdotool key --window "$window" "$key" >/dev/null 2>&1
  for _ in $(seq 100); do
    xdotool search --onlyvisible --name "$pattern" >/dev/null 2>&1 || break
    sleep 0.1
  done
}

# Waits for the run to end: a box nobody expected keeps it waiting, and ends
# the case after a minute.
finish_run() {
  local waited=0
  while kill -0 "$RUN_PID" 2>/dev/null; do
    if [ "$waited" -ge 600 ]; then
      note_failure "Storeshift.exe did not end; boxes open: $(xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null | tr '\n' '|')"
      wineserver -k >/dev/null 2>&1
      break
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
  wait "$RUN_PID" 2>/dev/null
  RUN_MILLISECONDS=$((($(date +%s%N) - RUN_STARTED) / 1000000))
  check_trace
  # Every run: the planted decoys in the current directory stay untouched.
  expect_safe_search
}

check_trace() {
  local shown=()
  mapfile -t shown < <(sed -n 's/^.*trace:msgbox:MSGBOX_OnInit \(L".*"\)\r\{0,1\}$/\1/p' "$RUN/trace")
  if [ "${#shown[@]}" != "${#EXPECTED_TRACE[@]}" ]; then
    note_failure "boxes shown: ${#shown[@]}, expected ${#EXPECTED_TRACE[@]}: ${shown[*]:-none}"
    return
  fi
  local i
  for i in "${!shown[@]}"; do
    [ "${shown[$i]}" = "${EXPECTED_TRACE[$i]}" ] ||
      note_failure "box $((i + 1)) says ${shown[$i]}, expected ${EXPECTED_TRACE[$i]}"
  done
}

# ---- Checks -----------------------------------------------------------------

expect_exit() {
  local code
  code=$(cat "$RUN/exit-code" 2>/dev/null)
  [ "$code" = "$1" ] || note_failure "exit code ${code:-(none)}, expected $1"
}

# expect_console <printf format>: the console bytes exactly.
expect_console() {
  printf "$1" >"$RUN/console.expected"
  cmp -s "$RUN/console" "$RUN/console.expected" ||
    note_failure "console: $(od -An -c "$RUN/console" | tr -s ' ' | tr -d '\n'), expected $(od -An -c "$RUN/console.expected" | tr -s ' ' | tr -d '\n')"
}

# expect_lines <file> <line>...: the file's lines (line ends dropped).
expect_lines() {
  local file=$1
  shift
  local actual=()
  [ -f "$file" ] && mapfile -t actual < <(tr -d '\r' <"$file")
  local want=("$@")
  if [ "${actual[*]:-}" != "${want[*]:-}" ] || [ "${#actual[@]}" != "${#want[@]}" ]; then
    note_failure "$(basename "$file"): [$(printf '%s|' "${actual[@]}")], expected [$(printf '%s|' "${want[@]}")]"
  fi
}

expect_file_lines() {
  local file=$1
  shift
  [ -f "$file" ] || { note_failure "missing file $file"; return; }
  expect_lines "$file" "$@"
}

expect_no_file() {
  [ ! -e "$1" ] || note_failure "$(basename "$1") exists and should not"
}

expect_service() {
  win "$RUN/service.out" "$RUN/service.err" 'C:\Tools\storeshift-service.exe' query TARNService
  local state
  state=$(tr -d '\r\n' <"$RUN/service.out")
  [ "$state" = "$1" ] || note_failure "TARNService is $state, expected $1"
}

# expect_registry <value name> <data>: under HKLM\SOFTWARE\Vantrel\TARN.
expect_registry() {
  win "$RUN/reg.out" "$RUN/reg.err" reg query 'HKLM\SOFTWARE\Vantrel\TARN' /v "$1"
  local data
  data=$(tr -d '\r' <"$RUN/reg.out" | sed -n "s/^ *$1 *REG_SZ *//p")
  [ "$data" = "$2" ] || note_failure "registry $1 is \"$data\", expected \"$2\""
}

# The planted STORECTL.exe and OrloConfigSupport.dll were neither run nor loaded.
expect_safe_search() {
  expect_no_file "$STATE/planted.log"
}

expect_database_files() {
  [ -f "$PRODUCT/LS20.mdf" ] && [ -f "$PRODUCT/LS20.ldf" ] || note_failure "LS20.mdf and LS20.ldf should exist"
}

expect_no_database() {
  expect_no_file "$PRODUCT/LS20.mdf"
  expect_no_file "$PRODUCT/LS20.ldf"
  if grep -qi 'LS20' "$STATE/msde-databases.txt" 2>/dev/null; then
    note_failure "database LS20 is still on the instance"
  fi
}

expect_slower_than() {
  [ "$RUN_MILLISECONDS" -ge "$1" ] || note_failure "the run took $RUN_MILLISECONDS ms, expected at least $1 ms"
}

# ---- The shared table ------------------------------------------------------

# Read as the native suite reads it (tests/e2e/scenario_table.cpp): comments
# and blank lines skipped, "define NAME text" remembered, {NAME} expanded,
# each row kept whole under its name.
declare -A TABLE_DEFINED=()
declare -A TABLE_ROW=()
TABLE_ROWS=()

trim() {
  local text=${1%$'\r'}
  text=${text#"${text%%[![:space:]]*}"}
  text=${text%"${text##*[![:space:]]}"}
  printf '%s' "$text"
}

table_problem() {
  echo "$TABLE:$1: $2" >&2
  exit 1
}

# table_expand <line number> <text>: the text with {NAME} expanded, in EXPANDED.
table_expand() {
  EXPANDED=$2
  local name
  while [[ $EXPANDED =~ \{([A-Za-z0-9_]*)\} ]]; do
    name=${BASH_REMATCH[1]}
    [ -n "${TABLE_DEFINED[$name]+defined}" ] || table_problem "$1" "{$name} is not defined"
    EXPANDED=${EXPANDED//"{$name}"/"${TABLE_DEFINED[$name]}"}
  done
  [[ $EXPANDED == *"{"* ]] && table_problem "$1" "a { that opens no defined name"
  return 0
}

# table_fields <line>: the fields between " | ", trimmed, in FIELDS.
table_fields() {
  FIELDS=()
  local rest=$1
  while [[ $rest == *" | "* ]]; do
    FIELDS+=("$(trim "${rest%%" | "*}")")
    rest=${rest#*" | "}
  done
  FIELDS+=("$(trim "$rest")")
}

read_table() {
  [ -r "$TABLE" ] || { echo "$TABLE: cannot be read" >&2; exit 1; }
  local number=0 raw line name text
  while IFS= read -r raw || [ -n "$raw" ]; do
    number=$((number + 1))
    line=$(trim "$raw")
    [ -z "$line" ] || [ "${line:0:1}" = "#" ] && continue
    if [[ $line == "define "* ]]; then
      text=$(trim "${line#define }")
      name=${text%% *}
      text=$(trim "${text#"$name"}")
      [ -n "$name" ] && [ -n "$text" ] && [ -z "${TABLE_DEFINED[$name]+defined}" ] ||
        table_problem "$number" "a definition names something new and gives its text"
      table_expand "$number" "$text"
      TABLE_DEFINED[$name]=$EXPANDED
      continue
    fi
    table_expand "$number" "$line"
    table_fields "$EXPANDED"
    [ "${#FIELDS[@]}" = 8 ] || table_problem "$number" "a row has 8 fields, this one ${#FIELDS[@]}"
    name=${FIELDS[0]}
    [[ $name =~ ^[A-Za-z0-9_]+$ ]] || table_problem "$number" "the name is one word"
    [ -z "${TABLE_ROW[$name]+defined}" ] || table_problem "$number" "a second row named $name"
    case "${FIELDS[3]}" in 0|-1) ;; *) table_problem "$number" "the exit code is 0 or -1" ;; esac
    TABLE_ROW[$name]=$EXPANDED
    TABLE_ROWS+=("$name")
  done <"$TABLE"
  # Every Wine machine is for a row, and every row has its machine.
  for name in "${TABLE_ROWS[@]}"; do
    declare -F "wine_machine_$name" >/dev/null || { echo "$TABLE: no Wine machine for the row $name" >&2; exit 1; }
  done
  for name in $(declare -F | sed -n 's/^declare -f wine_machine_//p'); do
    [ -n "${TABLE_ROW[$name]+defined}" ] || { echo "scenarios.sh: a Wine machine for no row of the table: $name" >&2; exit 1; }
  done
}

# The console bytes of the table's tokens, as a printf format: Wine's service
# stays pending past the first poll of a stop or a start (500 ms by default),
# so one dot unless the token counts them; lines end in \r\n.
wine_console() {
  local format="" token word dots
  for token in "$@"; do
    word=${token%%#*}
    dots=1
    if [ "$word" != "$token" ]; then
      dots=${token#*#}
      [[ $dots =~ ^[0-9]+$ ]] && { [ "$word" = STOP ] || [ "$word" = START ]; } ||
        { note_failure "console token $token is not a STOP or START with a count"; return 1; }
    fi
    case "$word" in
      OPEN) format+='\r\n' ;;
      STOP) format+="Stopping TARNService.$(printf '%*s' "$dots" '' | tr ' ' .)"'\r\n' ;;
      START) format+="Starting TARNService.$(printf '%*s' "$dots" '' | tr ' ' .)"'\r\n' ;;
      UNWIND) format+='Attempting to roll back changes...\r\n' ;;
      UNWOUND) format+='Rollback succeeded.\r\n' ;;
      UNWIND_FAILED) format+='Rollback failed.\r\n' ;;
      *) note_failure "console token $token is not known"; return 1 ;;
    esac
  done
  CONSOLE_FORMAT=$format
}

# The machine summary of the native suite (MachineSummary in
# tests/e2e/scenario.cpp), computed from the Wine machine.
first_line() {
  local line=${1%%$'\n'*}
  while [[ $line == *$'\r' || $line == *' ' ]]; do line=${line%?}; done
  printf '%s' "$line"
}

dsn_kind() {
  [ -e "$1" ] || { printf '%s' -; return; }
  local text
  text=$(cat "$1" 2>/dev/null)
  if [[ $text == *DATABASE=* ]]; then
    printf 'MSDE:%s' "$(first_line "${text#*DATABASE=}")"
  elif [[ $text == *DBQ=* ]]; then
    printf '%s' Access
  else
    printf '%s' '?'
  fi
}

machine_summary() {
  local driver kind service databases="" line database cache=""
  win "$RUN/reg.out" "$RUN/reg.err" reg query 'HKLM\SOFTWARE\Vantrel\TARN' /v DatabaseDriver
  driver=$(tr -d '\r' <"$RUN/reg.out" | sed -n 's/^ *DatabaseDriver *REG_SZ *//p')
  case "$driver" in
    *TarnAccess.dll*) kind=Access ;;
    *TarnMsde.dll*) kind=MSDE ;;
    *) kind='?' ;;
  esac
  win "$RUN/service.out" "$RUN/service.err" 'C:\Tools\storeshift-service.exe' query TARNService
  service=$(tr -d '\r\n' <"$RUN/service.out" | tr 'A-Z_' 'a-z-')
  if [ -f "$STATE/msde-databases.txt" ]; then
    while IFS= read -r line || [ -n "$line" ]; do
      line=${line%$'\r'}
      [[ $line == *$'\t'* ]] || continue
      database=${line#*$'\t'}
      database=${database%%$'\t'*}
      [ -n "$database" ] || continue
      databases+=${databases:+,}$database
    done <"$STATE/msde-databases.txt"
  fi
  [ -f "$STATE/local-host-cache.txt" ] && cache=$(first_line "$(cat "$STATE/local-host-cache.txt")")
  printf 'dsn=%s access-dsn=%s msde-dsn=%s driver=%s service=%s databases=%s cache=%s' \
    "$(dsn_kind "$PRODUCT/TARN.dsn")" "$(dsn_kind "$PRODUCT/TARN-access.dsn")" \
    "$(dsn_kind "$PRODUCT/TARN-msde.dsn")" "$kind" "$service" "${databases:--}" "$cache"
}

# The keys that give a box its answer: the default (first) button for OK and
# YES, Escape for Cancel, n for No; a box without a question has one button.
answer_key() {
  case "$1" in
    ''|OK|YES) printf '%s' Return ;;
    CANCEL) printf '%s' Escape ;;
    NO) printf '%s' n ;;
  esac
}

# A row of the table: its Wine machine (wine_machine_<name>), the run with
# the boxes answered, Wine's own checks (wine_after_<name>, when there are
# any), then everything the table says.
run_row() {
  local name=$1
  table_fields "${TABLE_ROW[$name]}"
  local arguments=() boxes=() console=() commands=() calls="" instance=VANTREL_LUMASET word argument
  [ "${FIELDS[1]}" = - ] || read -ra arguments <<<"${FIELDS[1]}"
  read -ra boxes <<<"${FIELDS[2]}"
  read -ra console <<<"${FIELDS[4]}"
  if [ "${FIELDS[5]}" != - ]; then
    local rest=${FIELDS[5]}
    while [[ $rest == *" ; "* ]]; do
      commands+=("$(trim "${rest%%" ; "*}")")
      rest=${rest#*" ; "}
    done
    commands+=("$(trim "$rest")")
  fi
  if [ "${FIELDS[6]}" != - ]; then
    for word in ${FIELDS[6]}; do calls+=${calls:+ }$word; done
  fi
  for argument in "${arguments[@]}"; do
    [[ $argument == /INSTANCENAME:* ]] && instance=${argument#/INSTANCENAME:}
  done

  "wine_machine_$name"
  run_storeshift "${arguments[@]}"
  for word in "${boxes[@]}"; do
    local answer=""
    [[ $word == *=* ]] && answer=${word#*=}
    box "${word%%=*}" "$(answer_key "$answer")" "$instance"
  done
  finish_run
  ! declare -F "wine_after_$name" >/dev/null || "wine_after_$name"

  case "${FIELDS[3]}" in
    -1) expect_exit $FAILED ;;
    *) expect_exit "${FIELDS[3]}" ;;
  esac
  wine_console "${console[@]}" && expect_console "$CONSOLE_FORMAT"
  expect_lines "$STATE/storectl-command-lines.log" "${commands[@]}"
  local called=""
  if [ -f "$STATE/support-calls.log" ]; then
    called=$(tr -d '\r' <"$STATE/support-calls.log" | sed 's/(.*//' | tr '\n' ' ')
    called=${called% }
  fi
  [ "$called" = "$calls" ] || note_failure "support library calls: [$called], expected [$calls]"
  local summary
  summary=$(machine_summary)
  [ "$summary" = "${FIELDS[7]}" ] || note_failure "the machine holds: $summary, expected ${FIELDS[7]}"
}

# ---- Driver -----------------------------------------------------------------

# run_case <name> <command>: one scenario in a run folder of its own.
run_case() {
  local name=$1 command=$2
  if [ ${#ONLY[@]} -gt 0 ]; then
    local wanted=0
    for only in "${ONLY[@]}"; do [ "$only" = "$name" ] && wanted=1; done
    [ "$wanted" = 1 ] || return 0
  fi
  RUN=$WORK/runs/$name
  rm -rf "$RUN"
  mkdir -p "$RUN"
  CASE_FAILED=0
  scenario_defaults
  echo "  $name"
  $command "$name"
  if [ "$CASE_FAILED" = 1 ]; then
    FAILURES=$((FAILURES + 1))
    echo "    (run folder: $RUN)"
  else
    PASSED=$((PASSED + 1))
  fi
}

run_wine_case() {
  "case_$1"
}

# shellcheck source=scenarios.sh
. "$HERE/scenarios.sh"

main() {
  require_tools
  read_table
  local began
  began=$(date +%s)
  make_prefix
  start_display
  echo "Wine suite on display $DISPLAY"
  for name in $WINE_ONLY; do
    run_case "$name" run_wine_case
  done
  for name in "${TABLE_ROWS[@]}"; do
    run_case "$name" run_row
  done
  echo "Wine suite: $PASSED passed, $FAILURES failed in $(($(date +%s) - began)) s"
  [ "$FAILURES" = 0 ]
}

main
