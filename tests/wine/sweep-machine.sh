# The saved machine of the sweeps on the real executable (sourced by
# run-sweep.sh and run-states.sh, after run-suite.sh): a kind's machine
# saved once and copied back before each run, the run with its boxes
# answered from messagebox.answers, and the snapshot of what an
# administrator can trust afterwards. Uses TEMPLATE, FAULTS_FOLDER, RUN,
# CWD, ARGUMENTS and ANSWERS of the sourcing script. prepare_kind makes a
# kind's machine (forward, revert) and runs it clean once.

# Saves the machine that machine_fresh made: the registry as the server
# writes it when it ends, the product's folder and the stand-ins' state.
save_template() {
  stop_server
  rm -rf "$TEMPLATE"
  mkdir -p "$TEMPLATE"
  cp "$WINEPREFIX/system.reg" "$TEMPLATE/system.reg"
  cp -a "$PRODUCT" "$TEMPLATE/product"
  cp -a "$STATE" "$TEMPLATE/state"
}

# The saved machine again, its service running, nothing recorded yet.
restore_template() {
  stop_server
  cp "$TEMPLATE/system.reg" "$WINEPREFIX/system.reg"
  rm -rf "$PRODUCT" "$STATE" "$CWD/planted.log"
  # Each run's own log, beside the program or in %TEMP%: a log left from
  # the runs before would grow to the trim and change the run's calls.
  rm -f "$TOOLS/Storeshift.log"
  find "$DRIVE_C/users" -name Storeshift.log -delete 2>/dev/null
  cp -a "$TEMPLATE/product" "$PRODUCT"
  cp -a "$TEMPLATE/state" "$STATE"
  start_server
  win "$RUN/service-start.out" "$RUN/setup.err" 'C:\Tools\storeshift-service.exe' start TARNService
  if [ "$(tr -d '\r' <"$RUN/service-start.out")" != "RUNNING" ]; then
    echo "TARNService did not start before the run: $(cat "$RUN/service-start.out")" >&2
    return 1
  fi
  rm -f "$STATE/TARNService.log"
}

# What an administrator can trust or not, in one file: the product's files
# and the instance's databases and cache by their contents, the product's key
# as the registry holds it, the service's state. The server is ended to have
# it write the registry.
snapshot() {
  local file=$1 name
  win "$RUN/service.out" "$RUN/service.err" 'C:\Tools\storeshift-service.exe' query TARNService
  stop_server
  {
    printf 'service %s\n' "$(tr -d '\r\n' <"$RUN/service.out")"
    for name in "$PRODUCT"/*.dsn "$PRODUCT"/*.mdb "$PRODUCT"/*.mdf "$PRODUCT"/*.ldf \
                "$STATE/msde-databases.txt" "$STATE/local-host-cache.txt"; do
      [ -f "$name" ] || continue
      # The stand-ins' lists: an empty one is the same as none.
      [[ $name == "$STATE"/* ]] && [ ! -s "$name" ] && continue
      printf 'file %s %s\n' "${name##*/}" "$(sha256sum <"$name" | cut -c1-16)"
    done
    # The product's key and its subkeys; the time stamps Wine writes are not
    # part of the state.
    awk '/^\[/ { inside = (index(tolower($0), "[software\\\\vantrel\\\\tarn]") == 1 ||
                           index(tolower($0), "[software\\\\vantrel\\\\tarn\\\\") == 1)
                 if (inside) print "key " $1; next }
         inside && /^#/ { next }
         inside && NF { print "value " $0 }' "$WINEPREFIX/system.reg"
  } >"$file"
}

# run_sweep_row <faults file text>: the run in a fresh $RUN from the saved
# machine, with the kind's arguments and answers.
run_sweep_row() {
  rm -rf "$RUN" "$FAULTS_FOLDER"
  mkdir -p "$RUN" "$FAULTS_FOLDER"
  printf '%s' "$1" >"$FAULTS_FOLDER/faults"
  printf '%s\n' "$ANSWERS" >"$FAULTS_FOLDER/messagebox.answers"
  restore_template || return 1
  run_answered
}

# run_answered: the kind's run on the machine as it is now, then its
# console, exit code, box log, trace and run log in $RUN, and the machine's
# snapshot in $RUN/state (not with NO_SNAPSHOT=1, which leaves the machine
# running as the run left it: its service, and any tool it left running).
run_answered() {
  rm -f "$RUN/exit-code"
  (cd "$CWD" && STORESHIFT_FAULTS_FOLDER=$(winpath "$FAULTS_FOLDER") WINEDEBUG=-all,err+all \
    exec "$WINE_PROGRAMS" 'C:\Tools\storeshift-launch.exe' "$(winpath "$RUN/exit-code")" \
    'C:\Tools\Storeshift.exe' "${ARGUMENTS[@]}" >"$RUN/console" 2>"$RUN/trace" </dev/null) &
  local pid=$! waited=0
  while kill -0 "$pid" 2>/dev/null; do
    if [ "$waited" -ge 1200 ]; then
      echo "Storeshift.exe did not end in two minutes" >>"$RUN/problems"
      "$WINESERVER" -k >/dev/null 2>&1
      break
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
  wait "$pid" 2>/dev/null
  cp "$FAULTS_FOLDER"/* "$RUN/" 2>/dev/null
  local log
  log=$( { ls "$TOOLS/Storeshift.log"; find "$DRIVE_C/users" -path '*/Temp/Storeshift.log'; } 2>/dev/null | head -n 1)
  [ -n "$log" ] && cp "$log" "$RUN/Storeshift.log"
  [ "${NO_SNAPSHOT:-0}" = 1 ] || snapshot "$RUN/state"
}

# The file's hash in a snapshot, or "none".
hash_in() {
  awk -v name="$2" '$1 == "file" && $2 == name { print $3; found = 1 } END { if (!found) print "none" }' "$1"
}

# The kind's machine, saved; its state before and after a clean run.
prepare_kind() {
  KIND=$1
  scenario_defaults
  CREDENTIAL_USER=admin
  CREDENTIAL_PASSWORD=s3cret
  # The stop and the start stay pending long enough for a few polls.
  START_PENDING_MS=1200
  STOP_PENDING_MS=1200
  case "$KIND" in
    forward) ARGUMENTS=(/LHCONMSDE); ANSWERS=OK ;;
    revert) ARGUMENTS=(/REVERT); ANSWERS=YES; MIGRATED=1 ;;
    *) echo "no kind $KIND (forward, revert)" >&2; exit 2 ;;
  esac
  RUN=$WORK/runs/setup-$KIND
  rm -rf "$RUN"
  mkdir -p "$RUN"
  CASE_FAILED=0
  machine_fresh
  # As the product keeps it: the data store user is the stored one on
  # Access, and empty on MSDE (the database trusts the Windows account).
  local user=admin
  [ "$KIND" = revert ] && user=""
  win_reg "$RUN/setup.out" "$RUN/setup.err" add 'HKLM\SOFTWARE\Vantrel\TARN' /v DatabaseUser /t REG_SZ /d "$user" /f ||
    note_failure "DatabaseUser could not be written"
  [ "$CASE_FAILED" = 0 ] || exit 1
  save_template
  RUN=$WORK/runs/initial-$KIND
  rm -rf "$RUN"
  mkdir -p "$RUN"
  restore_template || exit 1
  snapshot "$WORK/initial.$KIND"

  RUN=$WORK/runs/clean-$KIND
  run_sweep_row $'trace\n' || exit 1
  local code
  code=$(tr -d '\r\n' <"$RUN/exit-code" 2>/dev/null)
  if [ "$code" != 0 ]; then
    echo "the clean $KIND run exited with ${code:-none}: $(cat "$RUN/console")" >&2
    exit 1
  fi
  cp "$RUN/state" "$WORK/target.$KIND"
  CALLS=$(wc -l <"$RUN/seam-calls.log")
  ACCESS_DSN_HASH=$(hash_in "$WORK/initial.$KIND" TARN.dsn)
  [ "$KIND" = revert ] && ACCESS_DSN_HASH=$(hash_in "$WORK/initial.$KIND" TARN-access.dsn)
  MDB_HASH=$(hash_in "$WORK/initial.$KIND" TARN.mdb)
  NEW_DSN_HASH=$(hash_in "$WORK/target.$KIND" TARN.dsn)
  echo "$KIND: the clean run makes $CALLS seam calls"
}

# fault_problems <phase> <call> <routine> <exit code>: what a run with a
# fault or an interrupt at call N must show beyond the machine it leaves,
# appended to the caller's PROBLEMS. The failure the faults file asks for
# was made where the run reached the call (every routine but Sleep and
# GetTickCount, which cannot fail, makes its Windows call); a failed
# conversion of the stored credentials fails the run with their own box, no
# half pair passed; an interrupt before the last step's final status query
# unwinds; an interrupt alone never makes the unwind fail.
fault_problems() {
  local phase=$1 call=$2 routine=$3 code=$4
  if [ "$phase" = fail ] && [ -n "$routine" ] && [ "$routine" != OsSleep ] && [ "$routine" != OsTickCount ] &&
     ! grep -qx "$call ${routine%%:*}" "$RUN/struck.log" 2>/dev/null; then
    PROBLEMS+=("the failure of call $call ($routine) was never made")
  fi
  if [ "$phase" = fail ] && [ "$routine" = OsWideToAnsi ]; then
    [ "$code" = "$FAILED" ] || PROBLEMS+=("a failed conversion of the stored credentials, yet exit ${code:-none}")
    grep -q 'Could not use stored credentials' "$RUN/messagebox.log" 2>/dev/null ||
      PROBLEMS+=("a failed conversion of the stored credentials without the box \"Could not use stored credentials\"")
  fi
  if [ "$phase" = interrupt ] && [ "$code" = 0 ]; then
    local last_step
    last_step=$(grep -n '^OsQueryServiceStatus$' "$RUN/seam-calls.log" | tail -n 1 | cut -d: -f1)
    [ "$call" -gt "${last_step:-0}" ] || PROBLEMS+=("exit 0 although interrupted before the last step ended")
  fi
  if [ "$phase" = interrupt ] && [ "$code" = "$FAILED" ] && grep -q 'Rollback failed\.' "$RUN/console"; then
    PROBLEMS+=("an interrupt alone made the unwind fail")
  fi
}

# The outcome of a run with a fault at call N, once judged: "not-reached"
# where it made fewer calls than N (the fault never came: counted apart, so
# that a layer that never strikes shows), else the verdict.
reached_or() {
  local call=$1 verdict=$2 calls_made
  calls_made=$(wc -l <"$RUN/seam-calls.log" 2>/dev/null || echo 0)
  if [ "$calls_made" -lt "$call" ]; then echo not-reached; else echo "$verdict"; fi
}
