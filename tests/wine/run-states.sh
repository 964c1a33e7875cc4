#!/usr/bin/env bash
# The sweep over machine states on the real executable: bin/faults/Storeshift.exe
# (no fault asked for, boxes answered from messagebox.answers) on Wine XP
# machines with the product's stand-ins, a real registry, real files and a
# real service. Each row starts from its kind's own machine (run-sweep.sh's
# forward, /LHCONMSDE, and revert, both with stored credentials and a
# service that stays pending for a few polls), differing from it in one
# respect: a DSN file absent, present, read-only, held open by another
# process with or without delete sharing, a folder, without a driver, in
# UTF-16; the database on the instance or not; the service stopped, slow,
# ending its process in its stop handler, refusing a stop, refusing a start,
# failing a start; the stored credentials; the folders the log may go to.
# Then the same command once more on what the run left (a holder ended).
#
# Each run must end as an administrator can trust (docs/reliability.md):
# exit 0 in the state a clean run leaves, or exit -1 with the failing step's
# box and the machine as it was, or "Rollback failed." only where the row's
# machine itself makes an undo impossible; a run log whose verdict is the
# console's; and the next run works or refuses with its box, never blocked
# by something the first one left.
#
#   tests/wine/run-states.sh <mingw build folder> [--machines K] [row ...]
#
# K machines (default 4) side by side, each its own prefix, wineserver and
# Xvfb (run-suite.sh's, config xp-states-<i>), machine i taking rows i, i + K,
# ... of the table. A row is named <kind>/<state>. The outcomes go to
# <build>/wine/states/outcomes.txt, every run's folder stays in
# <build>/wine/xp-states-<i>/runs/.
#
#   tests/wine/run-states.sh <mingw build folder> --faults [--machines K] [--stride S] [row ...]
#
# The fault sweep over the states that change which calls a run makes
# (fault_rows): each state's clean run, then every S-th call (default 8) of
# its trace failed, and for the stop reported late every S-th call of the
# stop interrupted at, judged by this sweep's oracle and the fault sweep's
# (sweep-machine.sh). Config xp-states-faults-<i>, outcomes and figures in
# <build>/wine/state-faults/.
set -uo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# ---- The table ------------------------------------------------------------------
#
# <kind> <state> [<expectation> ...], the state a word the setup below knows
# (a DSN state is <state>@<name>, the name active, set-aside or incoming:
# forward TARN.dsn, TARN-access.dsn, TARN-msde.dsn; revert TARN.dsn,
# TARN-msde.dsn, TARN-access.dsn). Expectations beyond the oracle's:
#   box=<caption>   exit -1, and that box was shown (its blanks written _)
#   works           exit 0
#   released        the state ends with the run (a holder): the next run works
#   undo-blocked    the machine itself may make the undo fail ("Rollback failed.")
#   no-log          neither folder can take the log
state_rows() {
  local kind name state
  for kind in forward revert; do
    for name in active set-aside incoming; do
      for state in absent present read-only held-share held-noshare folder no-driver utf16; do
        # A name the kind's machine has a file at is "present" already.
        [ "$state" = present ] && { [ "$name" = active ] || { [ "$kind" = revert ] && [ "$name" = incoming ]; }; } && continue
        # The forward run makes its incoming file itself: "absent" is its own machine.
        [ "$state" = absent ] && [ "$name" != active ] && ! { [ "$kind" = revert ] && [ "$name" = incoming ]; } && continue
        # A file that others hold open is theirs until they close it: the
        # next run, on the same machine without the holder, works. A file
        # left at a name of the swap from an earlier run is cleared away,
        # and the read-only attribute changes nothing that renames do, so a
        # read-only file works where the same file without it does.
        case "$state" in
          held-*) echo "$kind $state@$name released" ;;
          present | read-only) echo "$kind $state@$name works" ;;
          *) echo "$kind $state@$name" ;;
        esac
      done
    done
  done
  cat <<'EOF'
forward database-present works
revert database-absent works
forward service-stopped works
revert service-stopped works
forward stop-pending-long works
revert stop-pending-long works
forward stop-ends-process works
revert stop-ends-process works
forward stop-refused box=Could_not_stop_TARN_service
revert stop-refused box=Could_not_stop_TARN_service
forward start-refused undo-blocked
revert start-refused undo-blocked
forward start-fails box=Error_starting_TARN_service released
revert start-fails box=Error_starting_TARN_service released
forward credentials-none works
revert credentials-none works
forward credentials-outside-ansi box=Could_not_use_stored_credentials
revert credentials-outside-ansi box=Could_not_use_stored_credentials
forward credentials-password-blank box=Could_not_use_stored_credentials
revert credentials-password-blank box=Could_not_use_stored_credentials
forward credentials-password-quote box=Could_not_use_stored_credentials
revert credentials-password-quote box=Could_not_use_stored_credentials
forward credentials-user-blank box=Could_not_use_stored_credentials
revert credentials-user-blank box=Could_not_use_stored_credentials
forward credentials-user-quote box=Could_not_use_stored_credentials
revert credentials-user-quote box=Could_not_use_stored_credentials
forward tools-read-only works
revert tools-read-only works
forward temp-read-only works
revert temp-read-only works
forward no-log-folder works no-log
revert no-log-folder works no-log
forward log-at-bound works
revert log-at-bound works
forward stop-reported-late works
revert stop-reported-late works
EOF
  # stop-reported-late: the stand-in's control handler returns before it
  # reports, and reports STOPPED 1.5 s later, so the stop request returns
  # RUNNING.
  # Not built under Wine: a start that never settles. The stand-in advances
  # its check point every quarter second, so the wait runs to its ceiling of
  # ten minutes; a start whose check point stalls (30 s) needs a stand-in
  # behaviour of its own. The sandbox's state sweep holds it.
}

# The fault sweep over the states that change which calls a run makes
# (--faults): <kind> <state> fail|interrupt-stop. A held active DSN file,
# with and without delete sharing, makes the swap refuse before it changes
# anything; the stop reported late makes the wait poll through RUNNING; and
# an interrupt meets that wait at each call of the stop.
fault_rows() {
  local kind
  for kind in forward revert; do
    printf '%s %s\n' "$kind" "held-noshare@active fail" "$kind" "held-share@active fail" \
      "$kind" "stop-reported-late fail" "$kind" "stop-reported-late interrupt-stop"
  done
}

# The figures of the fault sweep over states, one line a row of the table;
# fails where a row was never judged or where none of its runs ended
# restored (a fault that never changes a run's course passes every check).
fault_figures() {
  local table=$1 outcomes=$2 kind state phase ok=0
  while read -r kind state phase; do
    awk -v kind="$kind" -v state="$state" -v phase="${phase%-stop}" -v row="$phase" '
      $1 == kind && $2 == state && $3 == phase {
        runs++; o = $6; sub(/\(.*/, "", o); count[o]++
      }
      END {
        printf "%s %s, %s: %d runs, %d target, %d restored, %d rollback failed, %d violations, %d not reached\n",
          kind, state, row, runs, count["target"], count["restored"], count["rollback-failed"],
          count["violation"], count["not-reached"]
        exit !(count["restored"] > 0)
      }' "$outcomes" || { echo "$kind $state $phase: no run ended restored"; ok=1; }
  done <"$table"
  awk '$3 == "clean" { runs++; o = $6; sub(/\(.*/, "", o); count[o]++ }
       END { printf "clean runs of the states: %d, %d target, %d restored, %d violations\n", runs, count["target"], count["restored"], count["violation"] }' "$outcomes"
  return $ok
}

if [ -z "${STORESHIFT_STATES_MACHINE:-}" ]; then
  # ---- The coordinator: starts the machines, adds up what they found -------
  [ $# -ge 1 ] || { echo "usage: $0 <mingw build folder> [--faults] [--machines K] [--stride S] [row ...]" >&2; exit 2; }
  BUILD=$(cd "$1" && pwd) || exit 2
  shift
  MACHINES=4
  FAULTS=""
  STRIDE=8
  while [ $# -gt 0 ]; do
    case "$1" in
      --machines) MACHINES=$2; shift 2 ;;
      --stride) STRIDE=$2; shift 2 ;;
      --faults) FAULTS=1; shift ;;
      *) break ;;
    esac
  done
  OUT=$BUILD/wine/states
  [ -n "$FAULTS" ] && OUT=$BUILD/wine/state-faults
  rm -rf "$OUT"
  mkdir -p "$OUT"
  if [ -n "$FAULTS" ]; then fault_rows; else state_rows; fi >"$OUT/table.txt"
  if [ $# -gt 0 ]; then
    for wanted in "$@"; do
      awk -v want="$wanted" '$1 "/" $2 == want || $1 "/" $2 "/" $3 == want' "$OUT/table.txt"
    done >"$OUT/chosen.txt"
    [ -s "$OUT/chosen.txt" ] || { echo "no row named $*" >&2; exit 2; }
    mv "$OUT/chosen.txt" "$OUT/table.txt"
  fi
  began=$(date +%s)
  # shellcheck source=machines.sh
  . "$HERE/machines.sh"
  if [ -n "$FAULTS" ]; then
    STORESHIFT_STATES_FAULTS=1 STORESHIFT_STATES_STRIDE=$STRIDE \
      run_machines STORESHIFT_STATES "$HERE/run-states.sh" "$BUILD" "$OUT/table.txt"
    broken=$BROKEN
    machine_outcomes xp-states-faults | sort -t' ' -k1,1 -k2,2 -k3,3 -k4,4n >"$OUT/outcomes.txt"
    fault_figures "$OUT/table.txt" "$OUT/outcomes.txt" >"$OUT/figures.txt" || broken=1
    cat "$OUT/figures.txt"
    violations=$(awk '$6 == "violation"' "$OUT/outcomes.txt" | wc -l)
    if [ "$violations" -gt 0 ]; then
      echo "Violations:"
      awk '$6 == "violation"' "$OUT/outcomes.txt"
    fi
    echo "Wine fault sweep over states: $(wc -l <"$OUT/outcomes.txt") runs on $MACHINES machines, every $STRIDE-th call, in $(($(date +%s) - began)) s, $violations violations"
    [ "$broken" = 0 ] && [ "$violations" = 0 ]
    exit
  fi
  run_machines STORESHIFT_STATES "$HERE/run-states.sh" "$BUILD" "$OUT/table.txt"
  broken=$BROKEN
  machine_outcomes xp-states | sort >"$OUT/outcomes.txt"
  rows=$(wc -l <"$OUT/table.txt")
  judged=$(wc -l <"$OUT/outcomes.txt")
  [ "$judged" = "$rows" ] || { echo "$judged of $rows rows judged"; broken=1; }
  awk '{ print $3 }' "$OUT/outcomes.txt" | sort | uniq -c
  violations=$(awk '$3 == "violation"' "$OUT/outcomes.txt" | wc -l)
  if [ "$violations" -gt 0 ]; then
    echo "Violations:"
    awk '$3 == "violation"' "$OUT/outcomes.txt"
  fi
  echo "Wine state sweep: $judged rows on $MACHINES machines in $(($(date +%s) - began)) s, $violations violations"
  [ "$broken" = 0 ] && [ "$violations" = 0 ]
  exit
fi

# ---- One machine: its share of the rows ------------------------------------------

BUILD=$(cd "$1" && pwd) || exit 2
TABLE_FILE=$2
MACHINE=$STORESHIFT_STATES_MACHINE
MACHINES=$STORESHIFT_STATES_MACHINES
CONFIG_PREFIX=xp-states
[ -n "${STORESHIFT_STATES_FAULTS:-}" ] && CONFIG_PREFIX=xp-states-faults
STRIDE=${STORESHIFT_STATES_STRIDE:-8}
set -- "$BUILD" --config "$CONFIG_PREFIX-$MACHINE"
STORESHIFT_WINE_SWEEP=1
. "$HERE/run-suite.sh"
PICTURES=""

OUTCOMES=$WORK/outcomes.txt
TEMPLATE=$WORK/template
FAULTS_FOLDER=$WORK/faults
# shellcheck source=sweep-machine.sh
. "$HERE/sweep-machine.sh"

HOLDER_PID=""
HELD_MARK=$WORK/held
FAULT_PHASE=""
FAULT_ROUTINE=""

# The file a DSN name stands for, in the kind's direction.
dsn_file() {
  case "$KIND/$1" in
    */active) printf '%s' TARN.dsn ;;
    forward/set-aside | revert/incoming) printf '%s' TARN-access.dsn ;;
    forward/incoming | revert/set-aside) printf '%s' TARN-msde.dsn ;;
  esac
}

# The lines a file at the name holds where the kind's machine has none: a
# copy of the active file at the set-aside name (a leftover of an earlier
# run), the MSDE DSN of the database at the forward run's incoming name.
dsn_lines_for() {
  access_dsn_lines
  msde_dsn_lines
  case "$KIND/$1" in
    forward/active | forward/set-aside | revert/incoming) DSN_LINES=("${ACCESS_DSN[@]}") ;;
    *) DSN_LINES=("${MSDE_DSN[@]}") ;;
  esac
}

# The file at the name, with the lines it has or would have.
ensure_dsn() {
  local path=$PRODUCT/$(dsn_file "$1")
  dsn_lines_for "$1"
  [ -f "$path" ] || write_text "$path" "${DSN_LINES[@]}"
}

# hold <path> share|noshare: another process opens the file and keeps it
# open until release_hold.
hold() {
  rm -f "$HELD_MARK"
  ("$WINE_PROGRAMS" 'C:\Tools\storeshift-hold-file.exe' "$(winpath "$1")" "$2" "$(winpath "$HELD_MARK")" \
     >"$RUN/holder.out" 2>"$RUN/holder.err" </dev/null) &
  HOLDER_PID=$!
  local _
  for _ in $(seq 200); do
    [ -f "$HELD_MARK" ] && return 0
    kill -0 "$HOLDER_PID" 2>/dev/null || break
    sleep 0.05
  done
  echo "the holder did not open $1: $(cat "$RUN/holder.out" 2>/dev/null)" >>"$RUN/problems"
  return 1
}

release_hold() {
  [ -n "$HOLDER_PID" ] || return 0
  rm -f "$HELD_MARK"
  local _
  for _ in $(seq 100); do
    kill -0 "$HOLDER_PID" 2>/dev/null || break
    sleep 0.05
  done
  kill "$HOLDER_PID" 2>/dev/null
  wait "$HOLDER_PID" 2>/dev/null
  HOLDER_PID=""
}

# The folders the log may go to.
temp_folder() {
  find "$DRIVE_C/users" -maxdepth 4 -type d -name Temp | head -n 1
}

LOCKED=()
lock_folder() {
  chattr +i "$1" && LOCKED+=("$1")
}
unlock_folders() {
  [ ${#LOCKED[@]} -gt 0 ] && chattr -i "${LOCKED[@]}"
  LOCKED=()
}

# The service's scripted behaviour, and stored secrets, once the service runs.
service_script() {
  win_reg "$RUN/setup.out" "$RUN/setup.err" add 'HKLM\SOFTWARE\Vantrel\Testbed\TARNService' \
    /v "$1" /t REG_DWORD /d "$2" /f || echo "$1 could not be set" >>"$RUN/problems"
}

store_pair() {
  local value name=L\$TarnDBUsername
  for value in "$1" "$2"; do
    printf '%s' "$value" >"$RUN/secret.in"
    wine_tool "$RUN/setup.out" "$RUN/setup.err" "$RUN/secret.in" "$WINE_PROGRAMS" 'C:\Tools\storeshift-secret.exe' \
      store "$name" || echo "the secret $name could not be stored" >>"$RUN/problems"
    name=L\$TarnDBPassword
  done
  rm -f "$RUN/secret.in"
  CREDENTIAL_PASSWORD=$2
  TARGET_USER=$1
}

# apply_state <state>: the kind's machine, restored, made to differ in the
# one respect.
apply_state() {
  local state=${1%@*} name="" path
  [[ $1 == *@* ]] && name=${1#*@}
  [ -n "$name" ] && path=$PRODUCT/$(dsn_file "$name")
  case "$state" in
    absent) rm -f "$path" ;;
    present) ensure_dsn "$name" ;;
    read-only) ensure_dsn "$name"; chmod a-w "$path" ;;
    held-share) ensure_dsn "$name"; hold "$path" share ;;
    held-noshare) ensure_dsn "$name"; hold "$path" noshare ;;
    folder) rm -f "$path"; mkdir "$path" ;;
    no-driver)
      dsn_lines_for "$name"
      local line lines=()
      for line in "${DSN_LINES[@]}"; do [[ $line == DRIVER=* ]] || lines+=("$line"); done
      write_text "$path" "${lines[@]}" ;;
    utf16)
      dsn_lines_for "$name"
      write_text "$RUN/dsn.utf8" "${DSN_LINES[@]}"
      { printf '\xff\xfe'; iconv -f UTF-8 -t UTF-16LE "$RUN/dsn.utf8"; } >"$path" ;;
    database-present)
      existing_database
      write_text "$PRODUCT/LS20.mdf" "[TARN data store]" "Kind=MSDE" "Instance=VANTREL_LUMASET" "Database=LS20" "[Records]" "Host=OLD"
      write_text "$PRODUCT/LS20.ldf" "[TARN data store log]" ;;
    database-absent) : >"$STATE/msde-databases.txt"; rm -f "$PRODUCT/LS20.mdf" "$PRODUCT/LS20.ldf"; NO_DATABASE=1 ;;
    service-stopped) service_stopped ;;
    stop-pending-long) service_script StopPendingMs 6000 ;;
    stop-ends-process) service_script FailStopControl 1 ;;
    # The service tells which controls it accepts as it reports running:
    # started again once it refuses the stop.
    stop-refused)
      service_script RefuseStop 1
      win "$RUN/service-stop.out" "$RUN/setup.err" 'C:\Tools\storeshift-service.exe' stop TARNService
      win "$RUN/service-start.out" "$RUN/setup.err" 'C:\Tools\storeshift-service.exe' start TARNService
      [ "$(tr -d '\r' <"$RUN/service-start.out")" = RUNNING ] ||
        echo "TARNService did not start again: $(cat "$RUN/service-start.out")" >>"$RUN/problems" ;;
    # Disabled while it runs: the service manager refuses every start
    # (ERROR_SERVICE_DISABLED), the unwind's too.
    start-refused)
      win "$RUN/service-disable.out" "$RUN/setup.err" 'C:\Tools\storeshift-service.exe' disable TARNService
      [ "$(tr -d '\r' <"$RUN/service-disable.out")" = RUNNING ] ||
        echo "TARNService could not be disabled: $(cat "$RUN/service-disable.out")" >>"$RUN/problems" ;;
    # The next start ends stopped; the service counts it down itself.
    start-fails) service_script FailStarts 1 ;;
    stop-reported-late) service_script StopReportsLateMs 1500 ;;
    credentials-none)
      wine_tool "$RUN/setup.out" "$RUN/setup.err" /dev/null "$WINE_PROGRAMS" 'C:\Tools\storeshift-secret.exe' forget 'L$TarnDBUsername' &&
      wine_tool "$RUN/setup.out" "$RUN/setup.err" /dev/null "$WINE_PROGRAMS" 'C:\Tools\storeshift-secret.exe' forget 'L$TarnDBPassword' ||
        echo "the secrets could not be forgotten" >>"$RUN/problems"
      CREDENTIAL_PASSWORD=""
      TARGET_USER="" ;;
    credentials-outside-ansi) store_pair admin 'pałs' ;;
    credentials-password-blank) store_pair admin 's3 cret' ;;
    credentials-password-quote) store_pair admin 's3"cret' ;;
    credentials-user-blank) store_pair 'ad min' s3cret ;;
    credentials-user-quote) store_pair 'ad"min' s3cret ;;
    tools-read-only) lock_folder "$TOOLS" ;;
    temp-read-only) lock_folder "$(temp_folder)" ;;
    no-log-folder) lock_folder "$TOOLS"; lock_folder "$(temp_folder)" ;;
    # The log at its bound, 1 MB of whole sections: the run trims it.
    log-at-bound)
      awk 'BEGIN { for (i = 0; i < 1049; i++) { s = "\r\n=== Storeshift run old " i " ===\r\n"; while (length(s) < 998) s = s "x"; printf "%s\r\n", s } }' \
        >"$TOOLS/Storeshift.log" ;;
    *) echo "no state $1" >>"$RUN/problems" ;;
  esac
}

# The snapshot, with what a file's bytes do not show: a folder at a DSN
# name, a file without write permission (how Wine keeps the read-only
# attribute).
full_snapshot() {
  local file=$1 entry
  for entry in "$PRODUCT"/*.dsn; do
    [ -d "$entry" ] && printf 'folder %s\n' "${entry##*/}"
    [ -f "$entry" ] && [ -z "$(find "$entry" -perm /222)" ] &&
      printf 'read-only %s %s\n' "${entry##*/}" "$(sha256sum <"$entry" | cut -c1-16)"
  done >>"$file"
}

# The machine as the last snapshot found it, served again: the server and,
# if it ran, the service.
serve_again() {
  start_server
  if grep -qx 'service RUNNING' "$1"; then
    win "$RUN/service-start.out" "$RUN/setup.err" 'C:\Tools\storeshift-service.exe' start TARNService
  fi
  rm -f "$STATE/TARNService.log" "$STATE/planted.log"
}

# The snapshot of the machine the row starts from, taken while it runs:
# the service as it answers now, the files as they are, the product's key
# as the kind's machine has it (no state changes it).
live_snapshot() {
  local file=$1 name
  win "$RUN/service.out" "$RUN/service.err" 'C:\Tools\storeshift-service.exe' query TARNService
  {
    printf 'service %s\n' "$(tr -d '\r\n' <"$RUN/service.out")"
    for name in "$PRODUCT"/*.dsn "$PRODUCT"/*.mdb "$PRODUCT"/*.mdf "$PRODUCT"/*.ldf \
                "$STATE/msde-databases.txt" "$STATE/local-host-cache.txt"; do
      [ -f "$name" ] || continue
      [[ $name == "$STATE"/* ]] && [ ! -s "$name" ] && continue
      printf 'file %s %s\n' "${name##*/}" "$(sha256sum <"$name" | cut -c1-16)"
    done
    grep '^key \|^value ' "$WORK/initial.$KIND"
  } >"$file"
  full_snapshot "$file"
}

# Lines of a snapshot that say what an administrator relies on: the
# read-only lines are judged apart.
core_of() {
  grep -v '^read-only ' "$1"
}

# The state a clean run would leave from this row's machine: the clean
# run's, with the files the swap moves being the ones this machine had (the
# active one set aside; in a revert the incoming one active), the user the
# revert configures the stored one, and a database that was not there not
# there afterwards.
expected_target() {
  local initial=$1 set_aside=TARN-msde.dsn active_hash incoming_hash
  [ "$KIND" = forward ] && set_aside=TARN-access.dsn
  active_hash=$(hash_in "$initial" TARN.dsn)
  incoming_hash=$(hash_in "$initial" TARN-access.dsn)
  core_of "$WORK/target.$KIND" | awk -v kind="$KIND" -v aside="$set_aside" -v active="$active_hash" \
      -v incoming="$incoming_hash" -v user="$TARGET_USER" -v nodb="$NO_DATABASE" '
    $1 == "file" && $2 == aside && active != "none" { print "file " aside " " active; next }
    $1 == "file" && $2 == "TARN.dsn" && kind == "revert" && incoming != "none" { print "file TARN.dsn " incoming; next }
    $1 == "file" && nodb && ($2 == "LS20.mdf" || $2 == "LS20.ldf" || $2 == "msde-databases.txt") { next }
    kind == "revert" && index($0, "value \"DatabaseUser\"=") == 1 { print "value \"DatabaseUser\"=\"" user "\""; next }
    { print }'
}

# judge_run <first|next> <initial snapshot>: the run in $RUN against the
# oracle; PROBLEMS gets what it broke, RESULT what it ended as.
judge_run() {
  local which=$1 initial=$2 code console rollback_failed=0 restored=0 last_box
  RESULT=none
  code=$(tr -d '\r\n' <"$RUN/exit-code" 2>/dev/null)
  console=$(tr -d '\r' <"$RUN/console")
  [[ $console == *"Rollback failed."* ]] && rollback_failed=1
  [ -f "$RUN/problems" ] && mapfile -t -O "${#PROBLEMS[@]}" PROBLEMS <"$RUN/problems"
  case "$code" in
    0|$FAILED) ;;
    *) PROBLEMS+=("$which: exit code ${code:-none} (a crash or no run)") ;;
  esac
  # What the machine had, it keeps: a file at the active path, the Access
  # DSN file at the active path or set aside, the .mdb.
  if [ "$(hash_in "$initial" TARN.dsn)" != none ] && [ "$(hash_in "$RUN/state" TARN.dsn)" = none ]; then
    PROBLEMS+=("$which: no file at the active DSN path")
  fi
  local access
  access=$(hash_in "$initial" "$ACCESS_SIDE")
  if [ "$access" != none ] && [ "$(hash_in "$RUN/state" TARN.dsn)" != "$access" ] &&
     [ "$(hash_in "$RUN/state" TARN-access.dsn)" != "$access" ]; then
    PROBLEMS+=("$which: the Access DSN file is neither active nor set aside")
  fi
  [ "$(hash_in "$RUN/state" TARN.mdb)" = "$MDB_HASH" ] || PROBLEMS+=("$which: the Access database is gone or changed")
  [ -f "$STATE/planted.log" ] && PROBLEMS+=("$which: a planted decoy was run or loaded")
  # A file keeps its read-only attribute wherever it ends, and no file gains
  # it. A file is followed by its bytes, so only where no other file of the
  # machine had the same bytes (a copy left at the set-aside name has the
  # active file's, and the swap deletes it on purpose).
  local line kept
  while read -r _ name hash; do
    [ "$(awk -v h="$hash" '$1 == "file" && $3 == h' "$initial" | wc -l)" -gt 1 ] && continue
    kept=$(awk -v h="$hash" '$1 == "file" && $3 == h { print $2 }' "$RUN/state" | head -n 1)
    [ -z "$kept" ] || grep -q "^read-only $kept " "$RUN/state" ||
      PROBLEMS+=("$which: $name lost its read-only attribute (now at $kept)")
  done < <(grep '^read-only ' "$initial")
  while read -r _ name hash; do
    grep -q " $hash\$" <(grep '^read-only ' "$initial") ||
      PROBLEMS+=("$which: $name became read-only")
  done < <(grep '^read-only ' "$RUN/state")

  # Restored: as it was, but for the names a run may leave otherwise with
  # nothing lost. The forward run's incoming name is the product's: its
  # creation writes the new DSN file there, over whatever lay there, and the
  # file stays there unless a replace moved it. A copy of the active file at
  # the set-aside name is a leftover that the swap may clear away.
  local ignore='^$' set_aside=TARN-msde.dsn copy
  [ "$KIND" = forward ] && set_aside=TARN-access.dsn
  if [ "$KIND" = forward ]; then
    ignore='^\(file\|read-only\|folder\) TARN-msde\.dsn'
    local left
    left=$(hash_in "$RUN/state" TARN-msde.dsn)
    [ "$left" = none ] || [ "$left" = "$(hash_in "$initial" TARN-msde.dsn)" ] ||
      { [ "$left" = "$NEW_DSN_HASH" ] && ! grep -q '^[0-9:. ]*Change: Replace with .*: done' "$RUN/Storeshift.log" 2>/dev/null; } ||
      ignore='^$'
  fi
  copy=$(hash_in "$initial" "$set_aside")
  if [ "$copy" != none ] && [ "$copy" = "$(hash_in "$initial" TARN.dsn)" ] && [ "$(hash_in "$RUN/state" "$set_aside")" = none ]; then
    ignore="$ignore\|^\(file\|read-only\) ${set_aside//./\\.}"
  fi
  # A database on the instance that the user agreed to overwrite is his to lose.
  grep -q '^Database already exists | .* | YES$' "$RUN/messagebox.log" 2>/dev/null &&
    ignore="$ignore\|^file \(LS20\.mdf\|LS20\.ldf\|msde-databases\.txt\) "
  if cmp -s <(grep -v "$ignore" "$RUN/state") <(grep -v "$ignore" "$initial"); then
    restored=1
  fi
  last_box=$(tail -n 1 "$RUN/messagebox.log" 2>/dev/null)
  if [ "$code" = 0 ]; then
    core_of "$RUN/state" >"$RUN/state.core"
    expected_target "$initial" >"$RUN/target.core"
    cmp -s "$RUN/state.core" "$RUN/target.core" ||
      PROBLEMS+=("$which: exit 0, not the state a clean run leaves: $(diff "$RUN/target.core" "$RUN/state.core" | grep '^[<>]' | tr '\n' ';')")
    RESULT=target
  elif [ "$code" = "$FAILED" ]; then
    [ "$restored" = 1 ] || [ "$rollback_failed" = 1 ] ||
      PROBLEMS+=("$which: exit -1, not restored and no \"Rollback failed.\": $(diff "$initial" "$RUN/state" | grep '^[<>]' | tr '\n' ';')")
    if [ "$rollback_failed" = 1 ] && ! has_expectation undo-blocked; then
      if [ -n "$FAULT_PHASE" ]; then
        PROBLEMS+=("$which: \"Rollback failed.\" with $FAULT_ROUTINE (the $FAULT_PHASE) before the unwind began")
      else
        PROBLEMS+=("$which: \"Rollback failed.\" on a machine that allows every undo")
      fi
    fi
    # The failing step's box, not a question, and nothing after it; where
    # the failed call is that box's own, it was asked for and not shown.
    case "$last_box" in
      *" | 0x00000010 | "* | *" | 0x00000040 | "*) ;;
      *" | FAILED") [ "$FAULT_PHASE/$FAULT_ROUTINE" = fail/OsMessageBox ] ||
        PROBLEMS+=("$which: exit -1 without the failing step's box (last box: $last_box)") ;;
      *) PROBLEMS+=("$which: exit -1 without the failing step's box (last box: ${last_box:-none})") ;;
    esac
    RESULT=restored
    [ "$rollback_failed" = 1 ] && RESULT=rollback-failed
    local caption=${last_box%% | *}
    RESULT="$RESULT(${caption// /_})"
  fi
  # The run log, beside the program or in %TEMP%, its verdict the console's,
  # never the stored password.
  if has_expectation no-log; then
    [ -s "$RUN/Storeshift.log" ] && PROBLEMS+=("$which: a log was written where no folder takes one")
  elif [ ! -s "$RUN/Storeshift.log" ]; then
    PROBLEMS+=("$which: no Storeshift.log beside the program or in %TEMP%")
  else
    last_log_section "$RUN/Storeshift.log"
    local verdict want=""
    verdict=$(printf '%s\n' "$LOG_SECTION" | sed -n 's/^Verdict: //p' | tail -1)
    if [ "$code" = 0 ]; then want=Finished
    elif [ "$rollback_failed" = 1 ]; then want="Rollback failed."
    elif [[ $console == *"Rollback succeeded."* ]]; then want="Rollback succeeded."
    fi
    # A failed write of the log or the console, or a failed load of a
    # console text, loses its line, the verdict's maybe: the verdicts are
    # then not compared.
    case "$FAULT_PHASE/$FAULT_ROUTINE" in
      fail/OsWriteFile | fail/OsWriteConsoleWide | fail/OsWriteConsoleNarrow | fail/OsLoadString) want=any ;;
    esac
    if [ "$want" = any ]; then
      :
    elif [ -n "$want" ]; then
      [ "$verdict" = "$want" ] || PROBLEMS+=("$which: the log's verdict \"$verdict\", the console's \"$want\"")
    else
      case "$verdict" in
        "Action aborted." | "Failed; nothing to undo.") ;;
        *) PROBLEMS+=("$which: the log's verdict \"$verdict\" after a run without an unwind") ;;
      esac
    fi
    [ -n "${CREDENTIAL_PASSWORD:-}" ] && grep -qF -- "$CREDENTIAL_PASSWORD" "$RUN/Storeshift.log" &&
      PROBLEMS+=("$which: Storeshift.log holds the stored password")
  fi
  return 0
}

EXPECTATIONS=()
has_expectation() {
  local wanted=$1 e
  for e in "${EXPECTATIONS[@]}"; do [ "$e" = "$wanted" ] && return 0; done
  return 1
}

# run_on_state <state> <faults file text>: the run in a fresh $RUN from the
# kind's saved machine made to differ in the state, its snapshots before
# (initial) and after (state); a holder ended and folders unlocked
# afterwards. Fails, with a problem noted, where the machine cannot be made.
run_on_state() {
  rm -rf "$RUN" "$FAULTS_FOLDER"
  mkdir -p "$RUN" "$FAULTS_FOLDER"
  printf '%s' "$2" >"$FAULTS_FOLDER/faults"
  if ! restore_template; then
    PROBLEMS+=("first: the machine could not be made")
    return 1
  fi
  apply_state "$1"
  printf '%s\n' "$ANSWERS" >"$FAULTS_FOLDER/messagebox.answers"
  live_snapshot "$RUN/initial"
  run_answered
  release_hold
  unlock_folders
  full_snapshot "$RUN/state"
  return 0
}

# What every run starts from before its state changes it: the kind's
# command and answers, the stored pair, the database on the instance, no
# fault under judgement.
row_defaults() {
  PROBLEMS=()
  RESULT=none
  ARGUMENTS=("${KIND_ARGUMENTS[@]}")
  ANSWERS=$KIND_ANSWERS
  CREDENTIAL_PASSWORD=s3cret
  TARGET_USER=admin
  NO_DATABASE=""
  FAULT_PHASE=""
  FAULT_ROUTINE=""
}

# One row: the first run on the state, the next on what it left.
run_state_row() {
  local state=$1 first_result first_box
  shift
  EXPECTATIONS=("$@")
  row_defaults
  local row=$KIND-${state//@/-}
  RUN=$WORK/runs/$row-first
  run_on_state "$state" $'trace\n' && judge_run first "$RUN/initial"
  first_result=${RESULT:-none}
  first_box=$(cut -d'|' -f1 "$RUN/messagebox.log" 2>/dev/null | tr '\n' ';')
  local box
  for e in "${EXPECTATIONS[@]}"; do
    case "$e" in
      box=*)
        box=${e#box=}
        box=${box//_/ }
        { [ "$(tr -d '\r\n' <"$RUN/exit-code" 2>/dev/null)" = "$FAILED" ] &&
          grep -q "^$box | " "$RUN/messagebox.log" 2>/dev/null; } ||
          PROBLEMS+=("first: expected exit -1 with the box \"$box\"") ;;
      works)
        [ "$(tr -d '\r\n' <"$RUN/exit-code" 2>/dev/null)" = 0 ] || PROBLEMS+=("first: expected to work (exit 0)") ;;
    esac
  done

  # The next run: the same command on what the first left.
  local left=$RUN/state first_code
  first_code=$(tr -d '\r\n' <"$RUN/exit-code" 2>/dev/null)
  RUN=$WORK/runs/$row-next
  rm -rf "$RUN" "$FAULTS_FOLDER"
  mkdir -p "$RUN" "$FAULTS_FOLDER"
  printf 'trace\n' >"$FAULTS_FOLDER/faults"
  printf '%s\n' "$ANSWERS" >"$FAULTS_FOLDER/messagebox.answers"
  cp "$left" "$RUN/initial"
  # The log the first run left stays, as it would on the machine.
  serve_again "$left"
  apply_lasting_state "$state"
  run_answered
  unlock_folders
  full_snapshot "$RUN/state"
  judge_run next "$RUN/initial"
  local next_code next_box
  next_code=$(tr -d '\r\n' <"$RUN/exit-code" 2>/dev/null)
  next_box=$(cut -d'|' -f1 "$RUN/messagebox.log" 2>/dev/null | tr '\n' ';')
  if [ "$first_code" = "$FAILED" ] && [[ $first_result == restored* ]]; then
    if has_expectation released; then
      [ "$next_code" = 0 ] || PROBLEMS+=("next: the state ended with the first run, yet the next did not work")
    elif [ "$next_code" != "$first_code" ] || [ "$next_box" != "$first_box" ]; then
      PROBLEMS+=("next: on the machine the first run restored, the next ended otherwise ($next_box against $first_box)")
    fi
  fi
  # The service manager keeps a start type in its own database, which the
  # next row's saved machine does not reset while the server runs.
  if [ "$state" = start-refused ]; then
    start_server
    win "$RUN/service-enable.out" "$RUN/setup.err" 'C:\Tools\storeshift-service.exe' enable TARNService
  fi
  local outcome=$first_result
  [ ${#PROBLEMS[@]} -gt 0 ] && outcome=violation
  local IFS='|'
  printf '%s %s %s then %s %s\n' "$KIND" "$state" "$outcome" "${RESULT:-none}" "${PROBLEMS[*]:-}" >>"$OUTCOMES"
}

# What stays of a state for the next run: locked folders stay locked (the
# machine's own); a holder has ended.
apply_lasting_state() {
  case "$1" in
    tools-read-only) lock_folder "$TOOLS" ;;
    temp-read-only) lock_folder "$(temp_folder)" ;;
    no-log-folder) lock_folder "$TOOLS"; lock_folder "$(temp_folder)" ;;
  esac
}

# The machine of this script: its prefix with the holder beside the
# utility, its display, a locked folder or a holder never left behind.
machine_setup() {
  require_tools
  [ -f "$BIN/faults/Storeshift.exe" ] && [ -f "$BIN/storeshift-hold-file.exe" ] ||
    { echo "Missing from the build: $BIN/faults/Storeshift.exe or $BIN/storeshift-hold-file.exe" >&2; exit 1; }
  rm -f "$OUTCOMES"
  # A run ended from outside may have left a folder locked; the prefix is
  # made afresh, which needs it unlocked.
  [ -d "$DRIVE_C" ] && chattr -R -i "$TOOLS" "$DRIVE_C/users" 2>/dev/null
  make_prefix
  cp "$BIN/storeshift-hold-file.exe" "$TOOLS/"
  start_display
  mkdir -p "$WORK/runs"
  trap 'release_hold; unlock_folders; stop_everything' EXIT
}

# The kind's machine, saved and run clean once (sweep-machine.sh), and what
# its rows start from.
enter_kind() {
  prepare_kind "$1"
  KIND_ARGUMENTS=("${ARGUMENTS[@]}")
  KIND_ANSWERS=$ANSWERS
  # A forward run asked whether to overwrite a database that a run before
  # left on the instance says yes, as an administrator running it again
  # would.
  [ "$1" = forward ] && KIND_ANSWERS=$'OK\nYES'
  ACCESS_SIDE=TARN.dsn
  [ "$1" = revert ] && ACCESS_SIDE=TARN-access.dsn
}

main_machine() {
  machine_setup
  local kind index=0 rowkind state rest
  for kind in forward revert; do
    local mine=()
    index=0
    while read -r rowkind state rest; do
      [ "$rowkind" = "$kind" ] || continue
      index=$((index + 1))
      [ $(((index - 1) % MACHINES + 1)) = "$MACHINE" ] && mine+=("$state $rest")
    done <"$TABLE_FILE"
    [ ${#mine[@]} -gt 0 ] || continue
    enter_kind "$kind"
    local entry
    for entry in "${mine[@]}"; do
      echo "  $kind $entry"
      # shellcheck disable=SC2086
      run_state_row $entry
    done
  done
  echo "machine $MACHINE: $(wc -l <"$OUTCOMES") rows"
}

# ---- The fault sweep over the states that change a run's calls -------------------
#
# The calls of the stop step in a clean trace: from the service manager's
# open before the first stop request to the closes of its handles.
stop_calls() {
  awk '/^OsOpenServiceManager/ && !stop { first = NR }
       /^OsStopService/ && !stop { stop = NR }
       stop && /^OsCloseService/ { last = NR; next }
       last { exit }
       END { if (first && last) print first, last }' "$1"
}

# fault_run <state> <fail|interrupt> <call>: the run on the state with call
# N failed or interrupted at, judged by the state sweep's oracle and the
# fault sweep's (sweep-machine.sh); its outcome line appended. A fault may
# fall on an undo's own call, so "Rollback failed." is allowed for a call
# failed in the unwind (at or after the failing step's box, the last box
# of a failed run), never for an interrupt, and never for a fault before
# the unwind: an undo that fails there fails on what the run made.
fault_run() {
  local state=$1 phase=$2 call=$3 form routine code outcome last_box_call
  row_defaults
  EXPECTATIONS=()
  form="* $call"
  [ "$phase" = interrupt ] && form="interrupt $call"
  RUN=$WORK/runs/$KIND-${state//@/-}-$phase-$call
  if ! run_on_state "$state" "trace"$'\n'"$form"$'\n'; then
    printf '%s %s %s %s ? violation the machine could not be made\n' "$KIND" "$state" "$phase" "$call" >>"$OUTCOMES"
    return
  fi
  code=$(tr -d '\r\n' <"$RUN/exit-code" 2>/dev/null)
  routine=$(sed -n "${call}p" "$RUN/seam-calls.log" 2>/dev/null | tr ' ' ':')
  FAULT_PHASE=$phase
  FAULT_ROUTINE=$routine
  last_box_call=$(grep -n '^OsMessageBox$' "$RUN/seam-calls.log" 2>/dev/null | tail -n 1 | cut -d: -f1)
  [ "$phase" = fail ] && [ "$call" -ge "${last_box_call:-0}" ] && EXPECTATIONS=(undo-blocked)
  judge_run first "$RUN/initial"
  fault_problems "$phase" "$call" "$routine" "$code"
  outcome=violation
  [ ${#PROBLEMS[@]} -gt 0 ] || outcome=$(reached_or "$call" "$RESULT")
  local IFS='|'
  printf '%s %s %s %s %s %s %s\n' "$KIND" "$state" "$phase" "$call" "${routine:-?}" "$outcome" "${PROBLEMS[*]:-}" >>"$OUTCOMES"
}

# The machines split by kind where there are enough of them (each then
# saves one kind's machine only), else every machine sweeps both: this
# machine's kinds, its place among the machines of a kind and their count.
fault_share() {
  local kinds=(forward revert) i
  MY_KINDS=()
  if [ "$MACHINES" -ge ${#kinds[@]} ]; then
    MY_KINDS=("${kinds[$(((MACHINE - 1) % ${#kinds[@]}))]}")
    SHARE_INDEX=$(((MACHINE - 1) / ${#kinds[@]}))
    SHARE_COUNT=0
    for ((i = MACHINE - 1 - SHARE_INDEX * ${#kinds[@]}; i < MACHINES; i += ${#kinds[@]})); do
      SHARE_COUNT=$((SHARE_COUNT + 1))
    done
  else
    MY_KINDS=("${kinds[@]}")
    SHARE_INDEX=$((MACHINE - 1))
    SHARE_COUNT=$MACHINES
  fi
}

# Each row of the table (<kind> <state> fail|interrupt-stop): the state's
# clean run, its trace the calls; then every STRIDE-th call N failed (fail)
# or, of the stop step's calls, interrupted at (interrupt-stop), the first
# sampled call moved on by one for each row of the kind so that the rows
# together meet every position in a stride. The sampled calls are dealt out
# to the kind's machines in turn.
main_faults() {
  machine_setup
  fault_share
  local kind rowkind state phase row clean="" first last call sample
  for kind in "${MY_KINDS[@]}"; do
    grep -q "^$kind " "$TABLE_FILE" || continue
    enter_kind "$kind"
    row=0
    while read -r rowkind state phase; do
      [ "$rowkind" = "$kind" ] || continue
      row=$((row + 1))
      if [ "$clean" != "$kind/$state" ]; then
        clean=$kind/$state
        row_defaults
        EXPECTATIONS=()
        RUN=$WORK/runs/$kind-${state//@/-}-clean
        run_on_state "$state" $'trace\n' && judge_run first "$RUN/initial"
        # A state swept here changes which calls the run makes: one that
        # did not take (a holder that never opened the file, a script the
        # service never read) would sweep the kind's clean run again.
        cmp -s "$RUN/seam-calls.log" "$WORK/runs/clean-$kind/seam-calls.log" &&
          PROBLEMS+=("the state changed no call of the kind's clean run")
        [ ${#PROBLEMS[@]} -gt 0 ] && RESULT=violation
        (IFS='|'; printf '%s %s clean 0 - %s %s\n' "$kind" "$state" "$RESULT" "${PROBLEMS[*]:-}") >>"$OUTCOMES"
        cp "$RUN/seam-calls.log" "$WORK/clean-calls"
        echo "  $kind $state: the clean run makes $(wc -l <"$WORK/clean-calls") seam calls, $RESULT"
      fi
      first=1
      last=$(wc -l <"$WORK/clean-calls")
      if [ "$phase" = interrupt-stop ]; then
        read -r first last < <(stop_calls "$WORK/clean-calls")
        [ -n "$first" ] || { echo "$kind $state: no stop in the clean trace" >&2; exit 1; }
      fi
      sample=0
      for ((call = first + (row - 1) % STRIDE; call <= last; call += STRIDE)); do
        sample=$((sample + 1))
        [ $(((sample - 1) % SHARE_COUNT)) = "$SHARE_INDEX" ] || continue
        fault_run "$state" "${phase%-stop}" "$call"
      done
    done <"$TABLE_FILE"
  done
  echo "machine $MACHINE: $(wc -l <"$OUTCOMES") runs"
}

if [ -n "${STORESHIFT_STATES_FAULTS:-}" ]; then main_faults; else main_machine; fi
