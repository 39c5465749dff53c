#!/usr/bin/env bash
# Runs a start-up benchmark inside a private session of its own (D-Bus,
# keyring, speech, Xvfb), as the tests do:
#   bench/startup.sh build/bench/startup_bench --program build/src/quelto [options]
set -euo pipefail
if [ -z "${QUELTO_BENCH_INNER:-}" ]; then
  export QUELTO_BENCH_INNER=1
  exec dbus-run-session -- "$0" "$@"
fi
here="$(cd "$(dirname "$0")/.." && pwd)"
bench="$(realpath "$1")"
shift
args=()
while [ $# -gt 0 ]; do
  if [ "$1" = "--program" ]; then args+=("$1" "$(realpath "$2")"); shift 2; else args+=("$1"); shift; fi
done
dir="$(mktemp -d /tmp/quelto-startup-bench.XXXXXX)"
# shellcheck source=../scripts/lib/session.sh
source "$here/scripts/lib/session.sh"
session_start "$dir" >"$dir/session.log" 2>&1
status=0
"$bench" "${args[@]}" || status=$?
session_stop >>"$dir/session.log" 2>&1 || true
rm -rf "$dir"
exit "$status"
