#!/usr/bin/env bash
# The fault sweep on the real executable: bin/faults/Storeshift.exe (the
# Win32 backend behind the fault layer, sys/platform/win32/faults/) on Wine
# XP machines with the product's stand-ins, a real registry, real files and
# a real service. Two runs, each swept twice:
#   forward  stored credentials, the service's stop and start pending (polls),
#            /LHCONMSDE
#   revert   stored credentials and polls, from the state a forward run leaves
# and the phases "fail each call" (faults file "* N") and "interrupt at each
# call" ("interrupt N"), N from 1 to the number of seam calls of the clean
# run. Each run starts from the same saved machine, and must end in one of the
# states an administrator can trust (docs/reliability.md): exit 0 in the
# state the clean run leaves, or exit -1 with the machine exactly as it was,
# or exit -1 with "Rollback failed." on the console; and always a file at the
# active DSN path, the Access DSN file at the active path or at its set-aside
# name, the .mdb unchanged, no crash, and neither planted decoy run or loaded.
#
#   tests/wine/run-sweep.sh <mingw build folder> [--machines K] [forward|revert ...]
#
# K machines (default 6) sweep side by side, each its own prefix, wineserver
# and Xvfb (run-suite.sh's, config xp-sweep-<i>), machine i taking the calls
# i, i + K, i + 2K, ... Boxes are answered from messagebox.answers, no box is
# shown. The figures go to <build>/wine/sweep/figures.txt, every run's
# outcome to <build>/wine/sweep/outcomes.txt; every run keeps its folder
# (<kind>-<phase>-<call>) in <build>/wine/xp-sweep-<i>/runs/.
set -uo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

if [ -z "${STORESHIFT_SWEEP_MACHINE:-}" ]; then
  # ---- The coordinator: starts the machines, adds up what they found -------
  [ $# -ge 1 ] || { echo "usage: $0 <mingw build folder> [--machines K] [forward|revert ...]" >&2; exit 2; }
  BUILD=$(cd "$1" && pwd) || exit 2
  shift
  MACHINES=6
  if [ "${1:-}" = "--machines" ]; then
    MACHINES=$2
    shift 2
  fi
  KINDS=("$@")
  [ ${#KINDS[@]} -gt 0 ] || KINDS=(forward revert)
  OUT=$BUILD/wine/sweep
  rm -rf "$OUT"
  mkdir -p "$OUT"
  began=$(date +%s)
  # shellcheck source=machines.sh
  . "$HERE/machines.sh"
  run_machines STORESHIFT_SWEEP "$HERE/run-sweep.sh" "$BUILD" "${KINDS[@]}"
  broken=$BROKEN
  machine_outcomes xp-sweep | sort -t' ' -k1,1 -k2,2 -k3,3n >"$OUT/outcomes.txt"
  : >"$OUT/figures.txt"
  for kind in "${KINDS[@]}"; do
    for phase in fail interrupt; do
      awk -v kind="$kind" -v phase="$phase" '
        $1 == kind && $2 == phase { runs++; count[$5]++ }
        END {
          printf "%s, %s at each call: %d runs, %d target, %d restored, %d rollback failed, %d rollback failed though restored, %d violations, %d not reached\n",
            kind, phase, runs, count["target"], count["restored"], count["rollback-failed"],
            count["rollback-failed-restored"], count["violation"], count["not-reached"]
        }' "$OUT/outcomes.txt" >>"$OUT/figures.txt"
      # A fault or an interrupt that never changes a run's course would pass
      # every assertion: some run of each phase must end restored.
      awk -v kind="$kind" -v phase="$phase" '$1 == kind && $2 == phase && $5 == "restored"' "$OUT/outcomes.txt" |
        grep -q . || { echo "$kind, $phase: no run ended restored: the faults did not strike"; broken=1; }
    done
  done
  cat "$OUT/figures.txt"
  violations=$(awk '$5 == "violation"' "$OUT/outcomes.txt" | wc -l)
  if [ "$violations" -gt 0 ]; then
    echo "Violations:"
    awk '$5 == "violation"' "$OUT/outcomes.txt" | head -n 40
  fi
  for kind in "${KINDS[@]}"; do
    grep -q "^$kind " "$OUT/outcomes.txt" || { echo "no run of $kind was judged"; broken=1; }
  done
  echo "Wine fault sweep: $(wc -l <"$OUT/outcomes.txt") runs on $MACHINES machines in $(($(date +%s) - began)) s, $violations violations"
  [ "$broken" = 0 ] && [ "$violations" = 0 ]
  exit
fi

# ---- One machine: its share of the calls of each run --------------------------

BUILD=$(cd "$1" && pwd) || exit 2
shift
KINDS=("$@")
MACHINE=$STORESHIFT_SWEEP_MACHINE
MACHINES=$STORESHIFT_SWEEP_MACHINES
set -- "$BUILD" --config "xp-sweep-$MACHINE"
STORESHIFT_WINE_SWEEP=1
. "$HERE/run-suite.sh"
PICTURES=""

OUTCOMES=$WORK/outcomes.txt
TEMPLATE=$WORK/template
FAULTS_FOLDER=$WORK/faults
# shellcheck source=sweep-machine.sh
. "$HERE/sweep-machine.sh"

# Judges the run of call N of the phase; appends its outcome line.
judge() {
  local phase=$1 call=$2 code routine console outcome restored=0 rollback_failed=0
  local problems=()
  [ -f "$RUN/problems" ] && mapfile -t problems <"$RUN/problems"
  code=$(tr -d '\r\n' <"$RUN/exit-code" 2>/dev/null)
  routine=$(sed -n "${call}p" "$RUN/seam-calls.log" 2>/dev/null | tr ' ' ':')
  console=$(tr -d '\r' <"$RUN/console")
  [[ $console == *"Rollback failed."* ]] && rollback_failed=1

  case "$code" in
    0|$FAILED) ;;
    *) problems+=("exit code ${code:-none} (a crash or no run)") ;;
  esac
  [ "$(hash_in "$RUN/state" TARN.dsn)" != none ] || problems+=("no file at the active DSN path")
  if [ "$(hash_in "$RUN/state" TARN.dsn)" != "$ACCESS_DSN_HASH" ] &&
     [ "$(hash_in "$RUN/state" TARN-access.dsn)" != "$ACCESS_DSN_HASH" ]; then
    problems+=("the Access DSN file is neither active nor set aside")
  fi
  [ "$(hash_in "$RUN/state" TARN.mdb)" = "$MDB_HASH" ] || problems+=("the Access database is gone or changed")
  [ -f "$STATE/planted.log" ] && problems+=("a planted decoy was run or loaded: $(tr '\r\n' '  ' <"$STATE/planted.log")")

  # Restored: as it was; a forward run that stopped before the DSN swap's
  # replace (the run's first OsMoveFileReplacing) may leave the new DSN file
  # at its own name, as the product made it. The replace happened where
  # the run made it, unless it is the call that failed: one that an
  # interrupt came just before still happened, and so did one that a run
  # made after a fault it could go on from.
  local replace before_replace=0
  replace=$(grep -n '^OsMoveFileReplacing$' "$RUN/seam-calls.log" 2>/dev/null | head -n 1 | cut -d: -f1)
  if [ -z "$replace" ] || { [ "$phase" = fail ] && [ "$replace" = "$call" ]; }; then
    before_replace=1
  fi
  grep -v '^file TARN-msde.dsn ' "$RUN/state" >"$RUN/state.without-new-dsn"
  if cmp -s "$RUN/state" "$WORK/initial.$KIND"; then
    restored=1
  elif [ "$KIND" = forward ] && [ "$before_replace" = 1 ] &&
       [ "$(hash_in "$RUN/state" TARN-msde.dsn)" = "$NEW_DSN_HASH" ] &&
       cmp -s "$RUN/state.without-new-dsn" "$WORK/initial.$KIND"; then
    restored=1
  fi

  if [ "$code" = 0 ]; then
    cmp -s "$RUN/state" "$WORK/target.$KIND" ||
      problems+=("exit 0, but not the state a clean run leaves: $(diff "$WORK/target.$KIND" "$RUN/state" | grep '^[<>]' | tr '\n' ';')")
    if [ "$phase" = interrupt ]; then
      # The last step ends with the status query that finds the service
      # running; an interrupt before it must unwind.
      local last_step
      last_step=$(grep -n '^OsQueryServiceStatus$' "$RUN/seam-calls.log" | tail -n 1 | cut -d: -f1)
      [ "$call" -gt "${last_step:-0}" ] || problems+=("exit 0 although interrupted before the last step ended")
    fi
  elif [ "$code" = "$FAILED" ]; then
    [ "$restored" = 1 ] || [ "$rollback_failed" = 1 ] ||
      problems+=("exit -1, not restored and no \"Rollback failed.\": $(diff "$WORK/initial.$KIND" "$RUN/state" | grep '^[<>]' | tr '\n' ';')")
    [ "$phase" = interrupt ] && [ "$rollback_failed" = 1 ] && problems+=("an interrupt alone made the unwind fail")
  fi

  # The failure the faults file asks for must have been made, where the run
  # reached the call: every routine but Sleep and GetTickCount, which cannot
  # fail, makes its Windows call.
  if [ "$phase" = fail ] && [ -n "$routine" ] && [ "$routine" != OsSleep ] && [ "$routine" != OsTickCount ] &&
     ! grep -qx "$call ${routine%%:*}" "$RUN/struck.log" 2>/dev/null; then
    problems+=("the failure of call $call ($routine) was never made")
  fi

  # A stored pair that cannot go whole to STORECTL (a failed conversion of
  # either value) fails the run with its own box; no half pair is passed.
  if [ "$phase" = fail ] && [ "$routine" = OsWideToAnsi ]; then
    [ "$code" = "$FAILED" ] || problems+=("a failed conversion of the stored credentials, yet exit ${code:-none}")
    grep -q 'Could not use stored credentials' "$RUN/messagebox.log" 2>/dev/null ||
      problems+=("a failed conversion of the stored credentials without the box \"Could not use stored credentials\"")
  fi

  # Every run logs itself, beside the program or else in %TEMP%: one fault
  # a run leaves one of the two. A failed write loses its line (the
  # section's first, maybe); a log never holds the password.
  if [ ! -s "$RUN/Storeshift.log" ]; then
    problems+=("no Storeshift.log beside the program or in %TEMP%")
  elif ! { [ "$phase" = fail ] && [ "$routine" = OsWriteFile ]; } &&
       ! grep -q '^=== Storeshift run ' "$RUN/Storeshift.log"; then
    problems+=("Storeshift.log has no section of this run")
  elif grep -qF "$CREDENTIAL_PASSWORD" "$RUN/Storeshift.log"; then
    problems+=("Storeshift.log holds the stored password")
  fi

  local calls_made
  calls_made=$(wc -l <"$RUN/seam-calls.log" 2>/dev/null || echo 0)
  if [ ${#problems[@]} -gt 0 ]; then
    outcome=violation
  elif [ "$calls_made" -lt "$call" ]; then
    # The run made fewer calls than the clean one (a poll less): the fault
    # never came. Counted apart, so that a layer that never strikes shows.
    outcome=not-reached
  elif [ "$code" = 0 ]; then
    outcome=target
  elif [ "$rollback_failed" = 1 ] && [ "$restored" = 1 ]; then
    outcome=rollback-failed-restored
  elif [ "$rollback_failed" = 1 ]; then
    outcome=rollback-failed
  else
    outcome=restored
  fi
  local IFS='|'
  printf '%s %s %s %s %s %s\n' "$KIND" "$phase" "$call" "${routine:-?}" "$outcome" "${problems[*]:-}" >>"$OUTCOMES"
}

main_machine() {
  require_tools
  [ -f "$BIN/faults/Storeshift.exe" ] || { echo "Missing from the build: $BIN/faults/Storeshift.exe" >&2; exit 1; }
  rm -f "$OUTCOMES"
  make_prefix
  start_display
  mkdir -p "$WORK/runs"
  local kind phase call
  for kind in "${KINDS[@]}"; do
    prepare_kind "$kind"
    for phase in fail interrupt; do
      for ((call = MACHINE; call <= CALLS; call += MACHINES)); do
        RUN=$WORK/runs/$kind-$phase-$call
        local form="* $call"
        [ "$phase" = interrupt ] && form="interrupt $call"
        if ! run_sweep_row "trace"$'\n'"$form"$'\n'; then
          printf '%s %s %s ? violation the machine could not be made\n' "$KIND" "$phase" "$call" >>"$OUTCOMES"
          continue
        fi
        judge "$phase" "$call"
      done
    done
  done
  echo "machine $MACHINE: $(wc -l <"$OUTCOMES") runs"
}

main_machine
