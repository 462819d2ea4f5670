#!/usr/bin/env bash
# The main job on an embedded default: a simulated adapter on loopback, and the update
# road's console tools run against it, each step printed as it happens.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD

bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target simadapter tessflash tessdisk tesstrace tessmonLight
pkg=$top/build/release/package
sim=$top/build/release/testbed/simadapter
[ -x "$sim" ] || sim=$pkg/simadapter

work=$(mktemp -d)
sim_pid=
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

address=127.0.0.2
step() { printf '\n=== %s\n' "$*"; }

step "Starting a simulated adapter on $address"
"$sim" --address "$address" --port 0 --print-port \
  --trace $'Boot complete\r\n' --trace $'Network up\r\n' --trace $'UPS online\r\n' \
  >"$work/port" 2>"$work/adapter.log" &
sim_pid=$!
for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(head -n1 "$work/port")
echo "listening on UDP port $port"

step "tessflash version"
"$pkg/tessflash" "$address" "$port" version

step "tessflash getconfig"
"$pkg/tessflash" "$address" "$port" getconfig

step "tessdisk: a FlashDisk image of a small configuration tree"
mkdir -p "$work/tree/flash/web" "$work/tree/flash/config"
echo "4.25" >"$work/tree/flash/version.txt"
printf '<html><body>UPS adapter</body></html>\n' >"$work/tree/flash/web/index.html"
printf '[Settings]\r\nLocation=test bench\r\n' >"$work/tree/flash/config/adapter.ini"
head -c 200000 /dev/urandom >"$work/tree/flash/web/firmware.bin"
(cd "$work" && "$pkg/tessdisk" 1024 tree filesys.bin)

step "tessflash formatdisk: uploading the image"
"$pkg/tessflash" "$address" "$port" formatdisk "$work/filesys.bin"

step "tesstrace: the adapter's trace output for three seconds"
"$pkg/tesstrace" "$address" "$port" "$work/trace.log" &
trace_pid=$!
sleep 3
kill -INT "$trace_pid" 2>/dev/null || true
wait "$trace_pid" 2>/dev/null || true
echo; echo "--- trace.log"; cat "$work/trace.log"

step "tessmonLight: setting the adapter's clock"
"$pkg/tessmonLight" "$address" "$port" setdate "$(date +%d-%m-%Y)" settime "$(date +%H:%M:%S)" \
  && echo "clock set" || echo "the adapter did not take the clock (exit $?)"

step "What the adapter received"
cat "$work/adapter.log" | awk '{ if (length($0) > 160) print substr($0,1,160) "..."; else print }' | tail -n 40
