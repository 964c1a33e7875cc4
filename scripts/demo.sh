#!/usr/bin/env bash
# The demo: builds what is missing, makes a fresh simulated machine with the
# TARN product on Access, migrates it to MSDE with /LHCONMSDE, reverts it, and
# shows the machine before, between and after.
#
# The utility's message boxes are asked at the terminal. With --unattended
# (or without a terminal) this script answers them itself, agreeing to every
# question, through the machine's answer queue.
set -euo pipefail
cd "$(dirname "$0")/.."

unattended=0
for argument in "$@"; do
  case "$argument" in
    --unattended) unattended=1 ;;
    *) echo "usage: $0 [--unattended]" >&2; exit 2 ;;
  esac
done
[ -t 0 ] || unattended=1

bin=build/native/bin
if [ ! -x "$bin/Storeshift" ] || [ ! -x "$bin/storeshift-testbed" ]; then
  cmake --preset native >/dev/null
  cmake --build --preset native --target Storeshift storeshift-testbed STORECTL OrloConfigSupport TarnSystem
fi

machine=$(mktemp -d "${TMPDIR:-/tmp}/storeshift-demo-XXXXXX")
# The service takes two real one-second polls to stop and to start.
"$bin/storeshift-testbed" create "$machine" --realtime --stop-polls 1 --start-polls 1
export STORESHIFT_MACHINE="$machine"

step() { printf '\n=== %s ===\n' "$1"; }
answer() { [ "$unattended" -eq 1 ] && printf '%s\n' "$@" > "$machine/messagebox.answers" || true; }
# Runs the utility with these arguments and prints its exit code; a run that
# fails (a refusal, a rollback, a Ctrl+C) ends the demo with its code, as what
# comes after it would only run on a machine it did not expect.
storeshift() {
  local status=0
  "$bin/Storeshift" "$@" || status=$?
  echo "exit code: $status"
  if [ "$status" -ne 0 ]; then
    echo "The run failed; the demo stops. The machine stays in $machine"
    exit "$status"
  fi
}

step "The machine before: the product on Access"
"$bin/storeshift-testbed" show "$machine"

step "Storeshift /LHCONMSDE"
answer OK
storeshift /LHCONMSDE

step "The machine after the migration"
"$bin/storeshift-testbed" show "$machine"

step "Storeshift /REVERT"
answer YES
storeshift /REVERT

step "The machine after the revert"
"$bin/storeshift-testbed" show "$machine"

step "Message boxes shown"
cat "$machine/messagebox.log"
echo
echo "The machine stays in $machine"
