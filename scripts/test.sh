#!/usr/bin/env bash
# Installs what the build and the tests need when it is missing, builds the
# Linux executable and the Windows one, and runs every test suite: the
# in-process and end-to-end suites on the sandbox machine, then the check that
# Storeshift.exe is reproducible and the Wine suite.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake make g++ clang googletest libgtest-dev libgmock-dev
          g++-mingw-w64-i686-posix binutils-mingw-w64-i686 wine wine64 wine32:i386
          xvfb xdotool imagemagick libxml2-utils)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  echo "Installing: ${missing[*]}"
  # The Windows executable is 32-bit: Wine's 32-bit loader (wine32:i386,
  # about 280 MB) comes from the i386 architecture, and installing it
  # upgrades some amd64 packages to the same version.
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo dpkg --add-architecture i386
  fi
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
fi

cmake --preset native
cmake --build --preset native
ctest --preset native

# The same suites, the fault sweep included, under the sanitizers.
cmake --preset native-asan
cmake --build --preset native-asan
ctest --preset native-asan

# Each fuzz target for about 30 seconds (docs/reliability.md).
./fuzz/run-fuzzers.sh

cmake --preset mingw
cmake --build --preset mingw
# Storeshift.exe built once more in another folder must be the same bytes.
./scripts/check-reproducible.sh build/mingw
ctest --preset mingw
