# The coordinator of a sweep on several Wine machines at once (sourced by
# run-sweep.sh and run-states.sh before any machine is set up).

# Starts SCRIPT with its arguments once for each of MACHINES machines side
# by side, machine i told i and the count through the environment
# variables NAME_MACHINE and NAME_MACHINES, its output in
# OUT/machine-<i>.log; waits for all of them. Sets BROKEN to 1 when a
# machine failed, after showing the end of its log.
run_machines() {
  local name=$1 script=$2 machine i
  shift 2
  local pids=()
  for machine in $(seq "$MACHINES"); do
    env "${name}_MACHINE=$machine" "${name}_MACHINES=$MACHINES" \
      bash "$script" "$@" >"$OUT/machine-$machine.log" 2>&1 &
    pids+=($!)
  done
  BROKEN=0
  for i in "${!pids[@]}"; do
    if ! wait "${pids[$i]}"; then
      BROKEN=1
      echo "machine $((i + 1)) failed:"
      tail -n 40 "$OUT/machine-$((i + 1)).log"
    fi
  done
}

# The outcomes of this run's machines, config PREFIX-<i>, one after another:
# a folder left by a run on more machines keeps its old outcomes.
machine_outcomes() {
  local prefix=$1 machine
  for machine in $(seq "$MACHINES"); do
    cat "$BUILD/wine/$prefix-$machine/outcomes.txt" 2>/dev/null
  done
}
