#!/usr/bin/env python3
"""Scans a /24 in a private network namespace with Lookout's scan engine (release build): six
fake adapters (three status pages, three REST APIs over HTTPS) and 248 hosts that never answer,
plus 10.10.10.10, which never answers either; 255 probes in all. Compares, in the same run,
  (a) the bound of the scan's own design: ceil(255 / 10) rounds of the two connect time-outs
      of a silent host;
  (b) curl making the same two requests per host (the status page, then the REST login), ten
      hosts at a time through xargs -P10.
Also measures the time from Stop to the end of the last probe thread in the middle of a scan,
and the scan's peak memory.

    python3 bench/scan/run.py [--connect-ms MS] [--no-build]

The product's connect time-out is 3000 ms (about 2.5 minutes per scan); a shorter one gives a
quick run with the same shape. Hosts that never answer are addresses routed into a veth pair
without ARP inside the namespace: packets leave and nothing comes back."""
import argparse
import math
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import benchkit  # noqa: E402

BUILD = benchkit.build_folder("scan-release")
DRIVER = os.path.join(BUILD, "bench", "scan", "scan_bench")
SUBNET = "10.77.9"
ADAPTERS = [1, 50, 100, 150, 200, 254]
PROBES = 255
WINDOW = 10


def ip(*args):
    subprocess.run(["ip", *args], check=True)


def set_up_network():
    ip("link", "set", "lo", "up")
    ip("addr", "add", "127.0.0.3/32", "dev", "lo")
    for host in ADAPTERS:
        ip("addr", "add", f"{SUBNET}.{host}/32", "dev", "lo")
    ip("link", "add", "silent0", "type", "veth", "peer", "name", "silent1")
    ip("link", "set", "silent0", "arp", "off", "up")
    ip("link", "set", "silent1", "up")
    ip("route", "add", f"{SUBNET}.0/24", "dev", "silent0")
    ip("route", "add", "10.10.10.10/32", "dev", "silent0")


def curl_scan(connect_ms):
    hosts = "\n".join(["10.10.10.10"] + [f"{SUBNET}.{n}" for n in range(1, 255)]) + "\n"
    seconds = f"{connect_ms / 1000:.3f}"
    body = '{"userName":"admin","password":"pw"}'
    per_host = (f"curl -s -o /dev/null --noproxy '*' --connect-timeout {seconds} http://$0/net.shtml; "
                f"curl -s -k -o /dev/null --noproxy '*' --connect-timeout {seconds} "
                f"-H 'Content-Type: application/json' -d '{body}' https://$0/api/login; true")
    start = time.perf_counter()
    subprocess.run(["xargs", "-P10", "-n1", "sh", "-c", per_host], input=hosts, text=True, check=True)
    return time.perf_counter() - start


def bench(connect_ms):
    set_up_network()
    work = tempfile.mkdtemp(prefix="scan-bench-")
    peers = subprocess.Popen([DRIVER, "peers", work], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        if peers.stdout.readline().strip() != "ready":
            raise SystemExit("the fake adapters did not start")
        out = subprocess.run([DRIVER, "scan", str(connect_ms)], check=True, stdout=subprocess.PIPE,
                             text=True).stdout.split()
        values = dict(zip(out[0::2], out[1::2]))
        ours, stop, rss = float(values["total"]), float(values["stop"]), int(values["maxrss"])
        if int(values["hosts"]) != PROBES or int(values["devices"]) != len(ADAPTERS):
            raise SystemExit(f"the scan reported {values['hosts']} hosts and {values['devices']} devices")
        curl = curl_scan(connect_ms)
    finally:
        peers.stdin.close()
        peers.wait()
    bound = math.ceil(PROBES / WINDOW) * 2 * connect_ms / 1000
    print(f"connect time-out {connect_ms} ms; {PROBES} probes, {len(ADAPTERS)} adapters, ten at a time")
    print(f"{'':24}{'seconds':>9}  {'ours vs':>8}")
    print(f"{'Lookout scan':24}{ours:>9.2f}")
    print(f"{'bound of the design':24}{bound:>9.2f}  {ours / bound:>7.2f}x")
    print(f"{'curl, xargs -P10':24}{curl:>9.2f}  {ours / curl:>7.2f}x")
    print(f"{'Stop to last probe end':24}{stop:>9.3f}  (goal: under 0.5 s)")
    print(f"{'peak memory of the scan':24}{rss / 1024:>8.1f} MiB")
    print(f"({os.cpu_count()} CPUs; load average {os.getloadavg()[0]:.2f})")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--connect-ms", type=int, default=3000)
    parser.add_argument("--no-build", action="store_true")
    args = parser.parse_args()
    if not benchkit.in_namespace():
        if os.geteuid() != 0:
            sys.exit("run as root: the benchmark makes its own network namespace with test addresses")
        if not args.no_build:
            benchkit.build(BUILD, ["scan_bench"])
        # The namespace's addresses and routes are set up by the benchmark itself.
        benchkit.rerun_in_namespace(__file__, ["--no-build", "--connect-ms", str(args.connect_ms)], setup=None)
    bench(args.connect_ms)


if __name__ == "__main__":
    main()
