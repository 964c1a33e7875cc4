#!/usr/bin/env bash
# Builds Storeshift.exe once more from a copy of these sources in another
# folder, at another time, and checks that it is byte for byte the one in the
# given build folder (default build/mingw): the shipped executable carries no
# time stamp and no build path, so anyone can build a commit and compare.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/mingw}
first="$build/bin/Storeshift.exe"
[ -f "$first" ] || { echo "no $first: build the mingw preset first" >&2; exit 1; }

copy=$(mktemp -d /tmp/storeshift-second-build.XXXXXX)
trap 'rm -rf "$copy"' EXIT
# The working tree as it is (what the first build built), without builds.
tar --exclude=./build --exclude=./.git -cf - . | tar -xf - -C "$copy"
(cd "$copy" && cmake --preset mingw >/dev/null && cmake --build --preset mingw --target Storeshift >/dev/null)
second="$copy/build/mingw/bin/Storeshift.exe"

if cmp -s "$first" "$second"; then
  echo "Storeshift.exe is reproducible: $(sha256sum < "$first" | cut -d' ' -f1)"
  exit 0
fi
echo "Storeshift.exe differs between $PWD/$build and a second build in $copy:" >&2
cmp -l "$first" "$second" | head -20 >&2
exit 1
