#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ (the fuzz preset: clang with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for the given seconds, starting from its seed
# corpus. Prints executions, executions per second and findings per target; findings land in
# build/fuzz/findings/.
# Usage: scripts/fuzz.sh <seconds per target> [target ...]
# FUZZ_FORKS=n runs each target in n processes (libFuzzer's -fork); FUZZ_JOBS sets the
# build's parallelism (2).
set -euo pipefail

if [ $# -lt 1 ] || ! [[ $1 =~ ^[0-9]+$ ]]; then
  echo "usage: $0 <seconds per target> [target ...]" >&2
  exit 2
fi
seconds=$1
shift
forks=${FUZZ_FORKS:-1}
if ! [[ $forks =~ ^[1-9][0-9]*$ ]]; then
  echo "FUZZ_FORKS must be a positive number" >&2
  exit 2
fi
fork_option=()
[ "$forks" -eq 1 ] || fork_option=(-fork="$forks")
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

if ! command -v clang++ >/dev/null 2>&1 || ! compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" >/dev/null; then
  echo "clang or its libFuzzer runtime is missing: run scripts/setup.sh" >&2
  exit 1
fi
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${FUZZ_JOBS:-2}" --target fuzz_all >/dev/null

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for dir in fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi

out=build/fuzz/findings
mkdir -p "$out"
status=0
printf '%-20s %12s %10s  %s\n' target executions exec/s findings
for target in "${targets[@]}"; do
  binary=build/fuzz/fuzz/fuzz_$target
  # New inputs go to a working corpus in the build folder; the seeds stay as committed.
  work=build/fuzz/corpus/$target
  mkdir -p "$work" "$out/$target"
  log=$out/$target.log
  set +e
  # Standard output is closed: some parsers print what they read, as the programs do.
  "$binary" "${fork_option[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -close_fd_mask=1 \
    -artifact_prefix="$out/$target/" "$work" "fuzz/corpus/$target" >"$log" 2>&1
  rc=$?
  set -e
  # The last status line holds the totals: "#<runs> DONE ... exec/s: <n>" of one process, or
  # "#<runs>: cov: ... exec/s <n>" of the -fork supervisor, which counts every process.
  status_line=$(grep -aE '^#[0-9]+.*exec/s' "$log" | tail -1 || true)
  runs=$(grep -oE '^#[0-9]+' <<<"$status_line" | tr -d '#' || true)
  speed=$(grep -oE 'exec/s:? [0-9]+' <<<"$status_line" | grep -oE '[0-9]+$' || true)
  findings=$(find "$out/$target" -type f | wc -l)
  printf '%-20s %12s %10s  %s\n' "$target" "${runs:-0}" "${speed:-0}" "$findings"
  if [ "$rc" -ne 0 ] || [ "$findings" -ne 0 ]; then
    status=1
    grep -aE '^(SUMMARY|==[0-9]+== ?ERROR)' "$log" | head -2 | sed 's/^/    /'
  fi
done
exit $status
