#!/usr/bin/env bash
# Runs ended without warning, on the real executable: bin/faults/Storeshift.exe
# ends itself (TerminateProcess on itself, faults file "end N" or
# "end-in-tool N", sys/platform/win32/faults/) at a chosen call of a forward
# and a revert run, as a power cut, a logoff or End task would end it; then
# the shipped bin/Storeshift.exe runs the same command on what it left, its
# boxes real and answered with their default button (OK, Yes) through
# Xvfb. The rows (<kind> <form> <which call>):
#   forward  end before the first STORECTL run (MIGRATE), before the CONFIG
#            run, before the final start of the service; end-in-tool while
#            MIGRATE and while CONFIG run
#   revert   end before the CONFIG run and before the final start;
#            end-in-tool while CONFIG runs
# N is found in the trace of the kind's clean run (the seam call of the
# first and second OsRunAndWait, the last OsStartService), as run-sweep.sh
# finds its calls. Both kinds as run-sweep.sh makes them: stored
# credentials, the service's stop and start pending, /LHCONMSDE forward.
#
# After the second run, what an administrator can trust, as run-sweep.sh
# judges it on the real registry, files and service: exit 0 with the machine
# as the clean run leaves it, or exit -1 with the machine as the first run
# began; a file at the active DSN path, the Access DSN file active or set
# aside, the .mdb unchanged, no crash, no planted decoy run or loaded. And:
# the first run ended where it was told (exit 1, ended.log); a first run
# that left Storeshift.journal beside the active DSN file is announced by
# the second run (MSG_RECOVERY_NOTICE); no Storeshift.journal is left there
# after the second run.
#
#   tests/wine/run-ends.sh <mingw build folder> [row ...]
#
# A row is named <kind>-<form>-<which> (forward-end-migrate, ...); without
# rows, all. One XP machine (config xp-ends); each row keeps its folder,
# <build>/wine/xp-ends/runs/<row>/{first,second}; the outcomes go to
# <build>/wine/xp-ends/outcomes.txt, one line a row.
set -uo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
[ $# -ge 1 ] || { echo "usage: $0 <mingw build folder> [row ...]" >&2; exit 2; }
ROWS_ASKED=("${@:2}")
set -- "$1" --config xp-ends
STORESHIFT_WINE_SWEEP=1
. "$HERE/run-suite.sh"
PICTURES=""

OUTCOMES=$WORK/outcomes.txt
TEMPLATE=$WORK/template
FAULTS_FOLDER=$WORK/faults
SHIPPED=$TOOLS/shipped
JOURNAL=$PRODUCT/Storeshift.journal
# shellcheck source=sweep-machine.sh
. "$HERE/sweep-machine.sh"

ALL_ROWS=(forward-end-migrate forward-end-config forward-end-final-start
          forward-end-in-tool-migrate forward-end-in-tool-config
          revert-end-config revert-end-final-start revert-end-in-tool-config)

# The faults file line of a row, its N taken from the kind's clean trace.
row_form() {
  local which=$1 trace=$WORK/runs/clean-$KIND/seam-calls.log call
  case "$which" in
    end-migrate) call=$(grep -n '^OsRunAndWait$' "$trace" | sed -n 1p | cut -d: -f1) ;;
    end-config)
      # Forward runs MIGRATE first; a revert's first tool run is CONFIG.
      local nth=2
      [ "$KIND" = revert ] && nth=1
      call=$(grep -n '^OsRunAndWait$' "$trace" | sed -n "${nth}p" | cut -d: -f1) ;;
    end-final-start) call=$(grep -n '^OsStartService$' "$trace" | tail -n 1 | cut -d: -f1) ;;
    end-in-tool-migrate) printf 'end-in-tool 1'; return ;;
    end-in-tool-config)
      if [ "$KIND" = revert ]; then printf 'end-in-tool 1'; else printf 'end-in-tool 2'; fi
      return ;;
  esac
  [ -n "$call" ] || return 1
  printf 'end %s' "$call"
}

# Answers every box of the run in RUN_PID with its default button (Return)
# until the run ends, logging each box's caption in $RUN/boxes.log; a run
# that does not end in two minutes is ended and noted.
answer_boxes() {
  local waited=0 window
  : >"$RUN/boxes.log"
  while kill -0 "$RUN_PID" 2>/dev/null; do
    if [ "$waited" -ge 1200 ]; then
      echo "the shipped Storeshift.exe did not end in two minutes" >>"$RUN/problems"
      "$WINESERVER" -k >/dev/null 2>&1
      break
    fi
    for window in $(xdotool search --onlyvisible --name . 2>/dev/null); do
      xdotool getwindowname "$window" >>"$RUN/boxes.log" 2>/dev/null
      xdotool windowfocus --sync "$window" >/dev/null 2>&1
      xdotool key --window "$window" Return >/dev/null 2>&1
    done
    sleep 0.1
    waited=$((waited + 1))
  done
  wait "$RUN_PID" 2>/dev/null
}

# The shipped executable on the machine as the first run left it.
run_shipped() {
  rm -f "$SHIPPED/Storeshift.log"
  UTILITY_WIN='C:\Tools\shipped\Storeshift.exe'
  run_storeshift "${ARGUMENTS[@]}"
  answer_boxes
  local log
  log=$( { ls "$SHIPPED/Storeshift.log"; find "$DRIVE_C/users" -path '*/Temp/Storeshift.log'; } 2>/dev/null | head -n 1)
  [ -n "$log" ] && cp "$log" "$RUN/Storeshift.log"
  [ -e "$JOURNAL" ] && echo "Storeshift.journal is left beside the active DSN file" >>"$RUN/problems"
  snapshot "$RUN/state"
}

# Judges the row from its two runs; appends its outcome line.
judge_row() {
  local row=$1 form=$2 first=$3 second=$4 code first_code console outcome
  local PROBLEMS=()
  [ -f "$first/problems" ] && mapfile -t -O "${#PROBLEMS[@]}" PROBLEMS <"$first/problems"
  [ -f "$second/problems" ] && mapfile -t -O "${#PROBLEMS[@]}" PROBLEMS <"$second/problems"
  first_code=$(tr -d '\r\n' <"$first/exit-code" 2>/dev/null)
  [ "$first_code" = 1 ] || PROBLEMS+=("the first run did not end itself (exit ${first_code:-none})")
  local at=${form#* }
  if [[ $form == end-in-tool* ]]; then
    grep -q ' OsRunAndWait$' "$first/ended.log" 2>/dev/null ||
      PROBLEMS+=("the first run did not end while a tool ran ($form)")
  else
    grep -qx "$at .*" "$first/ended.log" 2>/dev/null || PROBLEMS+=("the first run did not end before call $at")
  fi

  code=$(tr -d '\r\n' <"$second/exit-code" 2>/dev/null)
  console=$(tr -d '\r' <"$second/console")
  case "$code" in
    0|$FAILED) ;;
    *) PROBLEMS+=("the second run exited ${code:-none} (a crash or no run)") ;;
  esac
  [ "$(hash_in "$second/state" TARN.dsn)" != none ] || PROBLEMS+=("no file at the active DSN path")
  if [ "$(hash_in "$second/state" TARN.dsn)" != "$ACCESS_DSN_HASH" ] &&
     [ "$(hash_in "$second/state" TARN-access.dsn)" != "$ACCESS_DSN_HASH" ]; then
    PROBLEMS+=("the Access DSN file is neither active nor set aside")
  fi
  [ "$(hash_in "$second/state" TARN.mdb)" = "$MDB_HASH" ] || PROBLEMS+=("the Access database is gone or changed")
  [ -f "$STATE/planted.log" ] && PROBLEMS+=("a planted decoy was run or loaded: $(tr '\r\n' '  ' <"$STATE/planted.log")")

  # A first run that changed the machine must have left the journal of
  # what it owes (the end rows look between the runs; an end-in-tool row
  # leaves its tool running instead).
  if [ -f "$first/state" ] && ! cmp -s "$first/state" "$WORK/initial.$KIND" && [ ! -f "$first/journal-left" ]; then
    PROBLEMS+=("the first run left the machine half changed and no Storeshift.journal: $(diff "$WORK/initial.$KIND" "$first/state" | grep '^[<>]' | tr '\n' ';')")
  fi
  # Whatever the recovery undid, the run goes on from the machine as it
  # was: the same boxes, questions included, as the clean run showed.
  local shown wanted
  shown=$(sed -n 's/^.*trace:msgbox:MSGBOX_OnInit L"\(.*\)"\r\{0,1\}$/\1/p' "$second/trace")
  wanted=$(awk -F ' [|] ' '{ print $2 }' "$WORK/runs/clean-$KIND/messagebox.log")
  [ "$shown" = "$wanted" ] ||
    PROBLEMS+=("the second run's boxes are not the clean run's: $(printf '%s' "$shown" | tr '\n' ';')")
  # A journal the first run left owes undos: the second run says so first.
  if [ -f "$first/journal-left" ]; then
    local notice
    notice=$(catalogue_text RECOVERY_NOTICE)
    notice=${notice%'\n'}
    if [ -z "$notice" ]; then
      PROBLEMS+=("the catalogue has no RECOVERY_NOTICE text")
    elif [[ $console != *"$notice"* ]]; then
      PROBLEMS+=("the first run left Storeshift.journal, yet the second run did not announce the recovery")
    fi
  fi

  if [ "$code" = 0 ]; then
    cmp -s "$second/state" "$WORK/target.$KIND" ||
      PROBLEMS+=("exit 0, but not the state a clean run leaves: $(diff "$WORK/target.$KIND" "$second/state" | grep '^[<>]' | tr '\n' ';')")
    outcome=target
  elif [ "$code" = "$FAILED" ]; then
    cmp -s "$second/state" "$WORK/initial.$KIND" ||
      PROBLEMS+=("exit -1, but not as the first run began: $(diff "$WORK/initial.$KIND" "$second/state" | grep '^[<>]' | tr '\n' ';')")
    outcome=restored
  fi
  [ ${#PROBLEMS[@]} -gt 0 ] && outcome=violation
  local IFS='|'
  printf '%s %s %s %s\n' "$row" "${form// /:}" "$outcome" "${PROBLEMS[*]:-}" | tee -a "$OUTCOMES"
}

run_end_row() {
  local row=$1 which form
  which=${row#"$KIND"-}
  form=$(row_form "$which") || { printf '%s ? violation no call for it in the clean trace\n' "$row" | tee -a "$OUTCOMES"; return; }
  local folder=$WORK/runs/$row
  rm -rf "$folder"
  mkdir -p "$folder"
  RUN=$folder/first
  # The first run leaves the machine running as it ended: its service, and
  # the tool that an end-in-tool left behind, which the second run meets.
  if ! NO_SNAPSHOT=1 run_sweep_row "trace"$'\n'"$form"$'\n'; then
    printf '%s %s violation the machine could not be made\n' "$row" "${form// /:}" | tee -a "$OUTCOMES"
    return
  fi
  [ -e "$JOURNAL" ] && cp "$JOURNAL" "$RUN/journal-left"
  # What the end left, where no tool runs on: the snapshot ends every Wine
  # process (its service too, which every end row has stopped by then).
  if [[ $form != end-in-tool* ]]; then
    snapshot "$RUN/state"
    start_server
  fi
  RUN=$folder/second
  mkdir -p "$RUN"
  run_shipped
  judge_row "$row" "$form" "$folder/first" "$folder/second"
}

main_ends() {
  require_tools
  [ -f "$BIN/faults/Storeshift.exe" ] || { echo "Missing from the build: $BIN/faults/Storeshift.exe" >&2; exit 1; }
  local rows=("${ROWS_ASKED[@]}") row kind began
  [ ${#rows[@]} -gt 0 ] || rows=("${ALL_ROWS[@]}")
  for row in "${rows[@]}"; do
    [[ " ${ALL_ROWS[*]} " == *" $row "* ]] || { echo "no row $row (${ALL_ROWS[*]})" >&2; exit 2; }
  done
  began=$(date +%s)
  rm -f "$OUTCOMES"
  make_prefix
  mkdir -p "$SHIPPED"
  cp "$BIN/Storeshift.exe" "$SHIPPED/"
  start_display
  mkdir -p "$WORK/runs"
  for kind in forward revert; do
    local mine=()
    for row in "${rows[@]}"; do [[ $row == "$kind"-* ]] && mine+=("$row"); done
    [ ${#mine[@]} -gt 0 ] || continue
    prepare_kind "$kind"
    for row in "${mine[@]}"; do run_end_row "$row"; done
  done
  local violations
  violations=$(awk '$3 != "target" && $3 != "restored"' "$OUTCOMES" | wc -l)
  echo "Wine runs ended without warning: $(wc -l <"$OUTCOMES") rows in $(($(date +%s) - began)) s, $violations violations"
  [ "$violations" = 0 ] && [ "$(wc -l <"$OUTCOMES")" = "${#rows[@]}" ]
}

main_ends
