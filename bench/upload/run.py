#!/usr/bin/env python3
"""Uploads images of 2 MB and 32 MB with tessflash (release build) to the simulated adapter
on loopback and compares, in the same run, with
  (a) the stop-and-wait floor: upload_floor sends as many 1024-byte datagrams, each waiting
      for a 5-byte answer, to a process that only answers;
  (b) Debian's tftp-hpa client putting the same file to an in.tftpd started here on
      127.0.0.1 with its own temporary root.
Prints the median time of each and tessflash's ratios. tessflash's time is its upload phase:
from "Uploading" to "Total of ... bytes uploaded" on its output (its whole run, with the
version check and the adapter's final answers, is shown beside it).

A second table shows which side spends what: the CPU seconds (user and system, all threads)
of tessflash and of the simulated adapter from "Uploading" to tessflash's exit, next to those
of the floor's sender and answerer in its exchanges. A stop-and-wait exchange runs one side at
a time, so the two figures of a pair add up to about its wall time.

    python3 bench/upload/run.py [--runs N] [--no-build]

Everything runs inside a private network namespace (unshare -n; unshare -r -n without root,
where in.tftpd cannot drop its privileges and the TFTP column stays empty), so the servers
bind loopback ports that reach nothing else."""
import argparse
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import benchkit  # noqa: E402

BUILD = benchkit.build_folder("upload-release")
SIZES = [("2 MB", 2 * 1024 * 1024), ("32 MB", 32 * 1024 * 1024)]
ADAPTER_ADDRESS = "127.0.0.2"
TFTP_ADDRESS = "127.0.0.1"


def free_udp_port(address):
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind((address, 0))
        return s.getsockname()[1]


def start_adapter():
    adapter = subprocess.Popen([os.path.join(BUILD, "package", "simadapter"), "--address", ADAPTER_ADDRESS,
                                "--port", "0", "--print-port", "--quiet"],
                               stdout=subprocess.PIPE, text=True)
    port = int(adapter.stdout.readline())
    return adapter, port


def cpu_seconds(pid):
    """CPU seconds (user and system) that the process's live threads have used so far."""
    total = 0
    task_folder = f"/proc/{pid}/task"
    for task in os.listdir(task_folder):
        try:
            with open(os.path.join(task_folder, task, "schedstat")) as f:
                total += int(f.read().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass  # the thread ended between the listing and the read
    return total / 1e9


def tessflash_upload(adapter_pid, port, image):
    """Runs one formatdisk; returns (upload phase seconds, whole run seconds, tessflash's and the
    adapter's CPU seconds from "Uploading" to tessflash's exit)."""
    start = time.perf_counter()
    run = subprocess.Popen([os.path.join(BUILD, "package", "tessflash"), ADAPTER_ADDRESS, str(port),
                            "formatdisk", image], stdout=subprocess.PIPE)
    fd = run.stdout.fileno()
    seen, began, ended = b"", None, None
    flash_cpu = adapter_cpu = 0.0
    while True:
        chunk = os.read(fd, 65536)  # blocks, as Firmhand's reader does: each flush of tessflash's wakes it
        if not chunk:
            break
        now = time.perf_counter()
        seen = seen[-64:] + chunk
        if began is None and b"Uploading" in seen:
            began = now
            flash_cpu, adapter_cpu = cpu_seconds(run.pid), cpu_seconds(adapter_pid)
        if began is not None and ended is None and b"Total of" in seen:
            ended = now
    # The exit's resource usage holds every thread of the run, the ended ones too.
    _, status, usage = os.wait4(run.pid, 0)
    run.returncode = os.waitstatus_to_exitcode(status)
    whole = time.perf_counter() - start
    if run.returncode != 0 or began is None or ended is None:
        raise SystemExit(f"tessflash failed (exit code {run.returncode})")
    flash_cpu = usage.ru_utime + usage.ru_stime - flash_cpu
    adapter_cpu = cpu_seconds(adapter_pid) - adapter_cpu
    return ended - began, whole, flash_cpu, adapter_cpu


def floor_upload(blocks):
    """Returns (seconds, the sender's and the answerer's CPU seconds)."""
    out = subprocess.run([os.path.join(BUILD, "bench", "upload", "upload_floor"), str(blocks)],
                         check=True, stdout=subprocess.PIPE, text=True).stdout
    seconds, sender, answerer = (float(field) for field in out.split())
    return seconds, sender, answerer


def start_tftpd(root):
    port = free_udp_port(TFTP_ADDRESS)
    # -L: stay in the foreground; -c: allow new files; -s: serve (chroot to) root. The server
    # drops to user nobody, so the root is open to everyone; it lives in our own temp folder.
    os.chmod(root, 0o777)
    server = subprocess.Popen(["/usr/sbin/in.tftpd", "-L", "-a", f"{TFTP_ADDRESS}:{port}", "-c", "-s", root])
    time.sleep(0.2)
    if server.poll() is not None:
        return None, port
    return server, port


def tftp_put(port, image, name):
    start = time.perf_counter()
    result = subprocess.run(["tftp", "-m", "binary", TFTP_ADDRESS, str(port), "-c", "put", image, name],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    seconds = time.perf_counter() - start
    if result.returncode != 0 or result.stdout.strip():
        raise SystemExit(f"tftp put failed: {result.stdout.strip()}")
    return seconds


def median(runs, measure):
    return statistics.median(measure() for _ in range(runs))


def medians(samples):
    """The median of each field of the samples."""
    return [statistics.median(field) for field in zip(*samples)]


def bench(runs):
    work = tempfile.mkdtemp(prefix="upload-bench-")
    tftp_root = os.path.join(work, "tftproot")
    os.mkdir(tftp_root)
    adapter = tftpd = None
    try:
        adapter, adapter_port = start_adapter()
        tftpd, tftp_port = start_tftpd(tftp_root)
        if tftpd is None:
            print("in.tftpd did not start (it needs to run as root in the namespace): no TFTP figures")
        print(f"{'image':>6}  {'tessflash upload':>16}  {'(whole run)':>11}  {'floor':>8}  {'tftp-hpa':>8}"
              f"  {'vs floor':>8}  {'vs tftp':>7}")
        cpu_rows = []
        for label, size in SIZES:
            image = os.path.join(work, "filesys.bin")
            with open(image, "wb") as f:
                f.write(os.urandom(size))
            blocks = (size + 1023) // 1024
            # Taken in turns, so that a change in the machine's load falls on both alike.
            ours_samples, floor_samples = [], []
            for _ in range(runs):
                ours_samples.append(tessflash_upload(adapter.pid, adapter_port, image))
                floor_samples.append(floor_upload(blocks))
            ours, whole, flash_cpu, adapter_cpu = medians(ours_samples)
            floor, sender_cpu, answerer_cpu = medians(floor_samples)
            tftp_text, versus_tftp = "-", "-"
            if tftpd is not None:
                tftp = median(runs, lambda: tftp_put(tftp_port, image, "filesys.bin"))
                if os.path.getsize(os.path.join(tftp_root, "filesys.bin")) != size:
                    raise SystemExit("tftp stored a file of another size")
                tftp_text, versus_tftp = f"{tftp:.3f}s", f"{ours / tftp:.2f}x"
            print(f"{label:>6}  {ours:>15.3f}s  {whole:>10.3f}s  {floor:>7.3f}s  {tftp_text:>8}"
                  f"  {ours / floor:>7.2f}x  {versus_tftp:>7}", flush=True)
            cpu_rows.append((label, flash_cpu, adapter_cpu, sender_cpu, answerer_cpu))
        print(f"(median of {runs} runs; {os.cpu_count()} CPUs; load average {os.getloadavg()[0]:.2f})")
        print()
        print("CPU seconds (user+sys) per upload:")
        print(f"{'image':>6}  {'tessflash':>9}  {'adapter':>8}  {'sum':>7}  |  {'floor sender':>12}"
              f"  {'answerer':>8}  {'sum':>7}  |  {'tessflash/sender':>16}  {'adapter/answerer':>16}")
        for label, flash_cpu, adapter_cpu, sender_cpu, answerer_cpu in cpu_rows:
            print(f"{label:>6}  {flash_cpu:>8.3f}s  {adapter_cpu:>7.3f}s  {flash_cpu + adapter_cpu:>6.3f}s  |  "
                  f"{sender_cpu:>11.3f}s  {answerer_cpu:>7.3f}s  {sender_cpu + answerer_cpu:>6.3f}s  |  "
                  f"{flash_cpu / sender_cpu:>15.2f}x  {adapter_cpu / answerer_cpu:>15.2f}x")
    finally:
        for server in (adapter, tftpd):
            if server is not None:
                server.terminate()
                server.wait()
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--no-build", action="store_true")
    args = parser.parse_args()
    if not benchkit.in_namespace():
        if not args.no_build:
            benchkit.build(BUILD, ["tessflash", "simadapter", "upload_floor"], 4)
        # in.tftpd resolves its bind address with AI_ADDRCONFIG, which finds no address in a
        # namespace that has only loopback ones; a documentation address (TEST-NET-1) on the
        # namespace's own loopback satisfies it. Nothing is ever sent to it.
        benchkit.rerun_in_namespace(__file__, ["--no-build", "--runs", str(args.runs)],
                                    setup="ip link set lo up && ip addr add 192.0.2.1/32 dev lo")
    bench(args.runs)


if __name__ == "__main__":
    main()
