#!/usr/bin/env bash
# The main job on an embedded default, inside a private network namespace of its own: first the
# update road's console tools against a simulated adapter at 10.10.10.10, then the whole road
# through the windows (testbed/road_driver.cpp): Lookout scans simulated adapters, an update
# server and a download host, hands one adapter over to Firmhand, which updates it keeping its
# configuration, and scans again. Each step is printed as it happens; the pictures of every
# window go to a folder whose name is printed at the end.
#
#   bash scripts/demo.sh                  the road runs by itself on the offscreen platform
#   bash scripts/demo.sh --interactive    with a display: Lookout and Firmhand open for the user
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD

interactive=
case "${1:-}" in
  "") ;;
  --interactive) interactive=--interactive ;;
  *) echo "usage: scripts/demo.sh [--interactive]" >&2; exit 2 ;;
esac

# Inside the namespace (the second start, below): the demo itself.
if [ "${TESSERA_DEMO_ISOLATED:-}" = 1 ]; then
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

  step() { printf '\n=== %s\n' "$*"; }

  # The adapter's address where the product looks for a fresh one; nothing of this namespace
  # reaches the machine's network.
  ip link set lo up
  address=10.10.10.10
  ip addr add "$address/32" dev lo

  step "First: the console tools against a simulated adapter at $address"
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
  awk '{ if (length($0) > 160) print substr($0,1,160) "..."; else print }' "$work/adapter.log" | tail -n 40

  kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null || true
  sim_pid=
  step "Then: the whole road through Lookout and Firmhand"
  # The driver makes a namespace of its own below this one, with its adapters in it.
  "$top/build/release/testbed/road_driver" --out "$top/build/release/road-demo" $interactive
  exit
fi

if [ -n "$interactive" ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "scripts/demo.sh: --interactive needs a display (DISPLAY or WAYLAND_DISPLAY)" >&2
  exit 2
fi

bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" \
  --target simadapter tessflash tessdisk tesstrace tessmonLight lookout firmhand road_driver

export TESSERA_DEMO_ISOLATED=1
if [ "$(id -u)" -eq 0 ]; then
  exec unshare -n -- bash "$0" "$@"
else
  exec unshare -r -n -- bash "$0" "$@"
fi
