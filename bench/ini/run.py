#!/usr/bin/python3
"""Profile store against Python's configparser on one INI file of 5 MB: 500 sections of
100 keys each are loaded, every key is read, every value changed, and the file saved.
Each step is also set against the floor: reading the file and splitting its lines in C++
(ini_floor), the least a load must cost.

usage: bench/ini/run.py [--no-build]   (builds ini_bench and ini_floor in build/ini-release)
"""
import argparse
import configparser
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import benchkit  # noqa: E402

SECTIONS = 500
KEYS = 100
ROUNDS = 3
BUILD = benchkit.build_folder("ini-release")


def make_ini(path):
    lines = ["; benchmark file"]
    for s in range(SECTIONS):
        lines.append(f"[section_{s:03d}]")
        for k in range(KEYS):
            n = s * KEYS + k
            lines.append(f"key_{n:05d}=value {n:05d} " + "x" * 78)
        lines.append("")
    with open(path, "w", newline="\r\n") as f:
        f.write("\n".join(lines) + "\n")


def run_configparser(path):
    times = {}
    start = time.perf_counter()
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    parser.read(path)
    times["load"] = time.perf_counter() - start

    start = time.perf_counter()
    total = 0
    for section in parser.sections():
        for key in parser[section]:
            total += len(parser.get(section, key))
    times["query"] = time.perf_counter() - start

    start = time.perf_counter()
    for section in parser.sections():
        for key in list(parser[section]):
            parser.set(section, key, "changed-" + str(int(key[4:])))
    times["change"] = time.perf_counter() - start

    start = time.perf_counter()
    with open(path, "w") as f:
        parser.write(f)
    times["save"] = time.perf_counter() - start
    return {k: v * 1000.0 for k, v in times.items()}


def run_profile_store(driver, path):
    out = subprocess.run([driver, path, str(SECTIONS), str(KEYS)], check=True, capture_output=True, text=True).stdout
    fields = dict(item.split("=") for item in out.split())
    return {k: float(fields[k]) for k in ("load", "query", "change", "save")}


def run_floor(floor, path):
    out = subprocess.run([floor, path], check=True, capture_output=True, text=True).stdout
    return float(dict(item.split("=") for item in out.split())["floor"])


def check_saved(path, key_number):
    section = f"section_{key_number // KEYS:03d}"
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    parser.read(path)
    return parser.get(section, f"key_{key_number:05d}") == f"changed-{key_number}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--no-build", action="store_true")
    args = parser.parse_args()
    if not args.no_build:
        benchkit.build(BUILD, ["ini_bench", "ini_floor"])
    driver = os.path.join(BUILD, "bench", "ini", "ini_bench")
    floor_driver = os.path.join(BUILD, "bench", "ini", "ini_floor")
    for program in (driver, floor_driver):
        if not os.access(program, os.X_OK):
            sys.exit(f"driver not found: {program} (run without --no-build)")
    with tempfile.TemporaryDirectory() as work:
        master = os.path.join(work, "master.ini")
        make_ini(master)
        with open(master, "rb") as f:
            data = f.read()
        print(f"file: {len(data) / 1e6:.2f} MB, {SECTIONS} sections, {SECTIONS * KEYS} keys, best of {ROUNDS} rounds")
        floor = min(run_floor(floor_driver, master) for _ in range(ROUNDS))
        best = {}
        for name, runner in (("profile store", lambda p: run_profile_store(driver, p)), ("configparser", run_configparser)):
            results = []
            for _ in range(ROUNDS):
                copy = os.path.join(work, "copy.ini")
                with open(copy, "wb") as f:
                    f.write(data)
                results.append(runner(copy))
                if not check_saved(copy, SECTIONS * KEYS - 1):
                    sys.exit(f"{name}: the saved file lacks the changed value")
            best[name] = min(results, key=lambda r: sum(r.values()))
        print(f"floor (read the file, split its lines): {floor:.1f} ms")
        print(f"{'step':<8}{'profile store ms':>18}{'configparser ms':>18}{'ratio':>9}{'floors':>9}")
        for step in ("load", "query", "change", "save"):
            ours, theirs = best["profile store"][step], best["configparser"][step]
            print(f"{step:<8}{ours:>18.1f}{theirs:>18.1f}{theirs / max(ours, 0.001):>8.1f}x{ours / floor:>8.1f}x")
        ours, theirs = sum(best["profile store"].values()), sum(best["configparser"].values())
        print(f"{'total':<8}{ours:>18.1f}{theirs:>18.1f}{theirs / ours:>8.1f}x{ours / floor:>8.1f}x")
        print("ratio = configparser time / profile store time (above 1: the profile store is ahead)")
        print("floors = profile store time / floor time (1: as fast as reading and splitting the file)")


if __name__ == "__main__":
    main()
