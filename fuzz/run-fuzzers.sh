#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a bounded time
# (FUZZ_SECONDS, default 30), keeping a corpus per target in the build folder
# so that every run starts where the last one stopped. Fails on the first
# target that crashes, leaks or trips a sanitizer; libFuzzer then leaves the
# input that did it (crash-*, leak-*, timeout-*) in build/fuzz/findings/.
# Prints the executions of each target, for docs/reliability.md.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-30}
build=build/fuzz
targets=(command_line_fuzzer utility_text_fuzzer profile_fuzzer)

cmake -S . -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DSTORESHIFT_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j 4 --target "${targets[@]}" >/dev/null

mkdir -p "$build/findings"
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  log="$build/$target.log"
  status=0
  "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$build/findings/$target-" "$corpus" >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^Done \([0-9]*\) runs in \([0-9]*\) second.*/\1 executions in \2 s/p' "$log" | tail -1)
  if [ "$status" -ne 0 ]; then
    echo "fuzz: $target FAILED (exit $status); see $log and $build/findings/" >&2
    tail -n 40 "$log" >&2
    exit 1
  fi
  echo "fuzz: $target: ${runs:-no count} ($(ls "$corpus" | wc -l) inputs in its corpus)"
done
