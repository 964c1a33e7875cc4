#!/bin/sh
# The executable exports TARN_SimpleArrayBase: its special members and its
# virtual table are in the dynamic symbol table.
set -u
executable=$1
symbols=$(nm -D --defined-only "$executable") || exit 1
status=0
for symbol in _ZN20TARN_SimpleArrayBaseC1Ev _ZN20TARN_SimpleArrayBaseC1ERKS_ \
              _ZN20TARN_SimpleArrayBaseD1Ev _ZN20TARN_SimpleArrayBaseaSERKS_ _ZTV20TARN_SimpleArrayBase; do
  if ! printf '%s\n' "$symbols" | grep -q " $symbol\$"; then
    echo "not exported: $symbol"
    status=1
  fi
done
exit $status
