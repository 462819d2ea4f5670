#!/usr/bin/env bash
# Installs what is needed, builds the debug (ASan+UBSan) and ThreadSanitizer builds
# and runs the test suite inside a private network namespace, so that no test can
# reach another host or touch this machine's routes. The whole suite (no arguments)
# then builds the fuzz targets and runs each for 20 s (scripts/fuzz.sh); a finding
# fails the run. Arguments go to ctest and leave the fuzz run out.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=$(nproc)
cmake --preset debug >/dev/null
cmake --build --preset debug -j "$jobs"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs"

run_isolated() {
  if [ "$(id -u)" -eq 0 ]; then
    unshare -n -- bash -c 'ip link set lo up && exec "$@"' isolated "$@"
  else
    unshare -r -n -- bash -c 'ip link set lo up && exec "$@"' isolated "$@"
  fi
}

status=0
run_isolated ctest --preset debug "$@" || status=1
run_isolated ctest --preset tsan "$@" || status=1
if [ $# -eq 0 ]; then
  # Every fuzz target for a short run: a smoke test that the parsers still hold, not a hunt.
  FUZZ_JOBS=${FUZZ_JOBS:-$jobs} run_isolated bash scripts/fuzz.sh 20 || status=1
fi
exit $status
