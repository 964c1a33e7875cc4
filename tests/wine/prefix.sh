# The Wine machine of every script here that makes one (sourced by
# run-suite.sh, and through it by run-sweep.sh, run-ends.sh and
# run-states.sh; and by run-conformance.sh): the loaders by their full
# paths, a prefix's environment, its server started and ended, and the
# prefix made as a Windows version.

# The loaders, by their full paths (Debian's wine32:i386 and wine64), and
# the one server for both: a 64-bit wineserver serves 32-bit clients too.
WINE32=/usr/lib/wine/wine
WINE64=/usr/lib/wine/wine64
if [ -x /usr/lib/wine/wineserver64 ]; then
  export WINESERVER=/usr/lib/wine/wineserver64
else
  export WINESERVER=/usr/lib/wine/wineserver32
fi
SERVER_STARTED=0

# use_prefix <prefix folder> <win32|win64>: every Wine process from here on
# runs in that prefix, of that architecture.
use_prefix() {
  export WINEPREFIX=$1
  export WINEARCH=$2
  export WINEDEBUG=-all
  # Wine takes its code pages from the Unix locale: with C.UTF-8 the ANSI
  # code page is 1252 and the OEM one 437, which differ, as on most Windows
  # machines; arguments reach Wine as UTF-8.
  export LC_ALL=C.UTF-8
  # No Mono or Gecko installer dialogs, no menu entries written into $HOME.
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
}

# A persistent server for the prefix. "wineserver -p" refuses to start while
# another server of the prefix still holds its lock, and a server that ends
# (-k) may hold it for a moment after "wineserver -w" has returned: then no
# persistent server would run, and the next Wine process would start one of
# its own that ends a few seconds after its last process, a service with
# it. So it is started again until it is the one that runs.
start_server() {
  local attempt
  SERVER_STARTED=1
  for attempt in $(seq 50); do
    "$WINESERVER" -p >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "wineserver -p did not start for $WINEPREFIX" >&2
  exit 1
}

# Ends every Wine process of the prefix, and waits until the server has
# ended (and, asked to, written the registry).
stop_server() {
  "$WINESERVER" -k >/dev/null 2>&1
  "$WINESERVER" -w >/dev/null 2>&1
}

# make_prefix_as <log folder> <loader> <Windows version>: the prefix made
# fresh (its folder empty, its server started), reporting that version.
make_prefix_as() {
  local logs=$1 loader=$2 version=$3
  rm -rf "$WINEPREFIX"
  mkdir -p "$logs" "$WINEPREFIX"
  start_server
  if ! "$loader" wineboot -i >"$logs/wineboot.log" 2>&1 </dev/null; then
    echo "wineboot failed (see $logs/wineboot.log)" >&2
    exit 1
  fi
  "$loader" winecfg -v "$version" >"$logs/winecfg.log" 2>&1 </dev/null
}
