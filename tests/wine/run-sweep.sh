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
#   tests/wine/run-sweep.sh <mingw build folder> [--machines K] [--calls N,M,...] [forward|revert ...]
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
  [ $# -ge 1 ] || { echo "usage: $0 <mingw build folder> [--machines K] [--calls N,M,...] [forward|revert ...]" >&2; exit 2; }
  BUILD=$(cd "$1" && pwd) || exit 2
  shift
  MACHINES=6
  # --calls N,M,...: only those calls of each phase (a run to look at again).
  export STORESHIFT_SWEEP_CALLS=""
  while [ $# -gt 0 ]; do
    case "$1" in
      --machines) MACHINES=$2; shift 2 ;;
      --calls) STORESHIFT_SWEEP_CALLS=,$2,; shift 2 ;;
      *) break ;;
    esac
  done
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
  local PROBLEMS=()
  [ -f "$RUN/problems" ] && mapfile -t PROBLEMS <"$RUN/problems"
  code=$(tr -d '\r\n' <"$RUN/exit-code" 2>/dev/null)
  routine=$(sed -n "${call}p" "$RUN/seam-calls.log" 2>/dev/null | tr ' ' ':')
  console=$(tr -d '\r' <"$RUN/console")
  [[ $console == *"Rollback failed."* ]] && rollback_failed=1

  case "$code" in
    0|$FAILED) ;;
    *) PROBLEMS+=("exit code ${code:-none} (a crash or no run)") ;;
  esac
  [ "$(hash_in "$RUN/state" TARN.dsn)" != none ] || PROBLEMS+=("no file at the active DSN path")
  if [ "$(hash_in "$RUN/state" TARN.dsn)" != "$ACCESS_DSN_HASH" ] &&
     [ "$(hash_in "$RUN/state" TARN-access.dsn)" != "$ACCESS_DSN_HASH" ]; then
    PROBLEMS+=("the Access DSN file is neither active nor set aside")
  fi
  [ "$(hash_in "$RUN/state" TARN.mdb)" = "$MDB_HASH" ] || PROBLEMS+=("the Access database is gone or changed")
  [ -f "$STATE/planted.log" ] && PROBLEMS+=("a planted decoy was run or loaded: $(tr '\r\n' '  ' <"$STATE/planted.log")")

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
      PROBLEMS+=("exit 0, but not the state a clean run leaves: $(diff "$WORK/target.$KIND" "$RUN/state" | grep '^[<>]' | tr '\n' ';')")
  elif [ "$code" = "$FAILED" ]; then
    [ "$restored" = 1 ] || [ "$rollback_failed" = 1 ] ||
      PROBLEMS+=("exit -1, not restored and no \"Rollback failed.\": $(diff "$WORK/initial.$KIND" "$RUN/state" | grep '^[<>]' | tr '\n' ';')")
  fi
  fault_problems "$phase" "$call" "$routine" "$code"

  # Every run logs itself, beside the program or else in %TEMP%: one fault
  # a run leaves one of the two. A failed write loses its line (the
  # section's first, maybe); a log never holds the password.
  if [ ! -s "$RUN/Storeshift.log" ]; then
    PROBLEMS+=("no Storeshift.log beside the program or in %TEMP%")
  elif ! { [ "$phase" = fail ] && [ "$routine" = OsWriteFile ]; } &&
       ! grep -q '^=== Storeshift run ' "$RUN/Storeshift.log"; then
    PROBLEMS+=("Storeshift.log has no section of this run")
  elif grep -qF "$CREDENTIAL_PASSWORD" "$RUN/Storeshift.log"; then
    PROBLEMS+=("Storeshift.log holds the stored password")
  fi

  if [ ${#PROBLEMS[@]} -gt 0 ]; then
    outcome=violation
  elif [ "$code" = 0 ]; then
    outcome=$(reached_or "$call" target)
  elif [ "$rollback_failed" = 1 ] && [ "$restored" = 1 ]; then
    outcome=$(reached_or "$call" rollback-failed-restored)
  elif [ "$rollback_failed" = 1 ]; then
    outcome=$(reached_or "$call" rollback-failed)
  else
    outcome=$(reached_or "$call" restored)
  fi
  local IFS='|'
  printf '%s %s %s %s %s %s\n' "$KIND" "$phase" "$call" "${routine:-?}" "$outcome" "${PROBLEMS[*]:-}" >>"$OUTCOMES"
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
        [ -z "${STORESHIFT_SWEEP_CALLS:-}" ] || [[ $STORESHIFT_SWEEP_CALLS == *",$call,"* ]] || continue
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
