#!/usr/bin/env python3
"""One whole single update (image build with tessdisk, boot loader and image with tessflash,
both reboot waits at the product's 2 s probe period) of a simulated adapter that stays silent
for 2 s after each update (release build). Compares the whole time with the time the job must
wait in the same run: the two reboot waits, as the page's timer measured them, and the 1 s
adapter-conflict window of each tessflash run. What lies beyond them (image build, process
starts, transfers, polling) must stay under 20 % of the whole.

    python3 bench/flash_update/run.py [--runs N] [--silence MS] [--no-build]

Runs inside a private network namespace (unshare -n; unshare -r -n without root)."""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import benchkit  # noqa: E402

BUILD = benchkit.build_folder("flash-update-release")


def bench(runs, silence):
    driver = os.path.join(BUILD, "bench", "flash_update", "flash_update_bench")
    samples = []
    # tessdisk leaves its listing dir.txt in its working folder.
    work = tempfile.mkdtemp(prefix="flash-update-bench-")
    try:
        for _ in range(runs):
            out = subprocess.run([driver, os.path.join(BUILD, "package"), str(silence)], check=True,
                                 stdout=subprocess.PIPE, text=True, cwd=work).stdout
            samples.append([float(x) for x in out.split()])
    finally:
        shutil.rmtree(work, ignore_errors=True)
    total = statistics.median(s[0] for s in samples)
    waits = statistics.median(s[1] for s in samples)
    mandated = statistics.median(s[2] for s in samples)
    beyond = statistics.median((s[0] - s[2]) / s[0] for s in samples)
    print(f"{'whole':>8}  {'reboot waits':>12}  {'all waits':>9}  {'beyond':>8}  {'share':>6}")
    print(f"{total:>7.3f}s  {waits:>11.3f}s  {mandated:>8.3f}s  {total - mandated:>7.3f}s  {beyond * 100:>5.1f}%")
    print(f"(median of {runs} runs, silence {silence} ms; goal: share under 20%; {os.cpu_count()} CPUs; "
          f"load average {os.getloadavg()[0]:.2f})")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--silence", type=int, default=2000)
    parser.add_argument("--no-build", action="store_true")
    args = parser.parse_args()
    if not benchkit.in_namespace():
        if not args.no_build:
            benchkit.build(BUILD, ["flash_update_bench", "tessflash", "tessdisk"])
        benchkit.rerun_in_namespace(__file__, ["--no-build", "--runs", str(args.runs), "--silence", str(args.silence)])
    bench(args.runs, args.silence)


if __name__ == "__main__":
    main()
