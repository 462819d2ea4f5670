#!/usr/bin/env python3
"""Mirrors a tree of 500 files (20 MB in 25 folders) onto the FTP test server (pyftpdlib) on
loopback with Firmhand's ftp_upload_files (release build), and compares, in the same run, with
  (a) the floor: Python's ftplib storing the same files on one connection, making each folder
      once;
  (b) one curl process per file (--ftp-create-dirs), as a script would do it.
Every run starts from an empty device; one more mirror of ours starts from a device that already
holds the tree, so that every file replaces one (under a temporary name, then renamed). Prints
the median of each and our ratios.

    python3 bench/ftp_mirror/run.py [--runs N] [--no-build]

Everything runs inside a private network namespace (unshare -n; unshare -r -n without root),
so the server binds a loopback address that reaches nothing else."""
import argparse
import ftplib
import os
import secrets
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import benchkit  # noqa: E402

BUILD = benchkit.build_folder("ftp-mirror-release")
PEER = os.path.join(benchkit.SOURCE, "testbed", "ftp_peer.py")
ADDRESS = "127.0.0.3"
USER = "bench"
FILES, TOTAL, FOLDERS = 500, 20 * 1024 * 1024, 25


def make_tree(root):
    """FILES files of varied sizes adding up to TOTAL bytes, spread over FOLDERS folders."""
    weights = [1 + (i * 7919) % 13 for i in range(FILES)]
    scale = TOTAL / sum(weights)
    files = []
    for i, weight in enumerate(weights):
        rel = os.path.join(f"dir{i % FOLDERS:02d}", f"sub{i % 3}", f"file{i:03d}.bin")
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(os.urandom(int(weight * scale)))
        files.append(rel)
    return files


class Server:
    def __init__(self, root, password):
        env = dict(os.environ, TESSERA_FTP_PASSWORD=password)
        self.process = subprocess.Popen(["/usr/bin/python3", PEER, "--address", ADDRESS, "--root", root,
                                         "--user", USER], stdout=subprocess.PIPE, text=True, env=env)
        line = self.process.stdout.readline()
        if not line.startswith("port "):
            raise SystemExit("the FTP server did not start")
        self.port = int(line.split()[1])

    def stop(self):
        self.process.terminate()
        self.process.wait()


def ours(tree, port, password):
    out = subprocess.run([os.path.join(BUILD, "bench", "ftp_mirror", "ftp_mirror_bench"), ADDRESS, str(port), USER,
                          tree], check=True, stdout=subprocess.PIPE, text=True,
                         env=dict(os.environ, TESSERA_FTP_PASSWORD=password)).stdout
    return float(out)


def ftplib_floor(tree, files, port, password):
    start = time.perf_counter()
    ftp = ftplib.FTP()
    ftp.connect(ADDRESS, port)
    ftp.login(USER, password)
    made = set()
    for rel in files:
        remote = "/flash/" + rel
        folder = os.path.dirname(remote)
        parts = folder.strip("/").split("/")
        for n in range(1, len(parts) + 1):
            path = "/" + "/".join(parts[:n])
            if path not in made:
                try:
                    ftp.mkd(path)
                except ftplib.error_perm:
                    pass
                made.add(path)
        with open(os.path.join(tree, rel), "rb") as f:
            ftp.storbinary("STOR " + remote, f, blocksize=65536)
    ftp.quit()
    return time.perf_counter() - start


def curl_per_file(tree, files, port, password):
    config = f'user = "{USER}:{password}"\n'
    start = time.perf_counter()
    for rel in files:
        subprocess.run(["curl", "-sS", "--ftp-create-dirs", "-K", "-", "-T", os.path.join(tree, rel),
                        f"ftp://{ADDRESS}:{port}/flash/{rel}"], input=config, text=True, check=True)
    return time.perf_counter() - start


def old_tree(tree, files, flash):
    """The device's earlier firmware: the same files, each half as long."""
    for rel in files:
        os.makedirs(os.path.dirname(os.path.join(flash, rel)), exist_ok=True)
        with open(os.path.join(tree, rel), "rb") as new, open(os.path.join(flash, rel), "wb") as old:
            old.write(new.read(os.path.getsize(os.path.join(tree, rel)) // 2))


def check(device, tree, files):
    for rel in files:
        if os.path.getsize(os.path.join(device, "flash", rel)) != os.path.getsize(os.path.join(tree, rel)):
            raise SystemExit("a file arrived with another size: " + rel)
    if sum(len(names) for _, _, names in os.walk(os.path.join(device, "flash"))) != len(files):
        raise SystemExit("the device holds files the tree does not")


def bench(runs):
    work = tempfile.mkdtemp(prefix="ftp-mirror-bench-")
    password = secrets.token_hex(16)
    try:
        tree = os.path.join(work, "tree")
        files = make_tree(tree)
        results = {"ours": [], "ftplib": [], "curl": [], "replacing": []}
        for _ in range(runs):
            for name in results:
                device = os.path.join(work, "device")
                shutil.rmtree(device, ignore_errors=True)
                if name == "replacing":
                    old_tree(tree, files, os.path.join(device, "flash"))
                else:
                    os.makedirs(os.path.join(device, "flash"))
                server = Server(device, password)
                try:
                    if name in ("ours", "replacing"):
                        seconds = ours(tree, server.port, password)
                    elif name == "ftplib":
                        seconds = ftplib_floor(tree, files, server.port, password)
                    else:
                        seconds = curl_per_file(tree, files, server.port, password)
                finally:
                    server.stop()
                check(device, tree, files)
                results[name].append(seconds)
        med = {name: statistics.median(values) for name, values in results.items()}
        print(f"{FILES} files, {TOTAL // (1024 * 1024)} MB, {FOLDERS} folders")
        print(f"{'ours':>8}  {'ftplib':>8}  {'curl/file':>9}  {'vs ftplib':>9}  {'vs curl':>7}  "
              f"{'replacing':>9}  {'vs ours':>7}")
        print(f"{med['ours']:>7.3f}s  {med['ftplib']:>7.3f}s  {med['curl']:>8.3f}s  "
              f"{med['ours'] / med['ftplib']:>8.2f}x  {med['ours'] / med['curl']:>6.2f}x  "
              f"{med['replacing']:>8.3f}s  {med['replacing'] / med['ours']:>6.2f}x")
        print(f"(median of {runs} runs; {os.cpu_count()} CPUs; load average {os.getloadavg()[0]:.2f})")
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--no-build", action="store_true")
    args = parser.parse_args()
    if not benchkit.in_namespace():
        if not args.no_build:
            benchkit.build(BUILD, ["ftp_mirror_bench"])
        benchkit.rerun_in_namespace(__file__, ["--no-build", "--runs", str(args.runs)])
    bench(args.runs)


if __name__ == "__main__":
    main()
