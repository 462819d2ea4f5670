#!/usr/bin/env python3
"""Builds a flash-disk image of one generated tree with tessdisk and, in the same run,
an ext2 image with genext2fs, a FAT image with mkfs.fat plus mcopy, and a plain copy with
cp -r as the floor. Prints the median time of each and tessdisk's ratio to the others.

    python3 bench/disk/run.py [--runs N] [--no-build]

The tree: about 1,500 files in nested folders, 30 MB in all, random content from a
fixed seed, made in a temporary folder and removed afterwards."""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import benchkit  # noqa: E402

BUILD = benchkit.build_folder("disk-release")
TOTAL_BYTES = 30_000_000
TOP_FOLDERS, SUB_FOLDERS, FILES_PER_FOLDER = 10, 5, 30  # 1,500 files
IMAGE_KB = 32768  # the largest FlashDisk
OTHER_IMAGE_KB = 40960  # room for the same tree in ext2 and FAT


def make_tree(root):
    rng = random.Random(20241217)
    count = TOP_FOLDERS * SUB_FOLDERS * FILES_PER_FOLDER
    weights = [rng.lognormvariate(0, 1.2) for _ in range(count)]
    scale = TOTAL_BYTES / sum(weights)
    sizes = [int(w * scale) for w in weights]
    sizes[0] += TOTAL_BYTES - sum(sizes)
    blob = rng.randbytes(max(sizes) + 1000)
    index = 0
    for top in range(TOP_FOLDERS):
        for sub in range(SUB_FOLDERS):
            folder = os.path.join(root, f"module{top:02d}", f"part{sub}")
            os.makedirs(folder)
            for n in range(FILES_PER_FOLDER):
                with open(os.path.join(folder, f"file{n:03d}.dat"), "wb") as f:
                    start = index % 997  # no two files alike
                    f.write(blob[start:start + sizes[index]])
                index += 1
    return count, sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(root) for f in fs)


def median_time(runs, prepare, command, cwd):
    times = []
    for _ in range(runs):
        prepare()
        start = time.perf_counter()
        subprocess.run(command, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--no-build", action="store_true")
    args = parser.parse_args()
    for tool in ("genext2fs", "mkfs.fat", "mcopy"):
        if shutil.which(tool) is None and not os.path.exists("/usr/sbin/" + tool):
            sys.exit(f"{tool} is missing (packages genext2fs, dosfstools, mtools)")
    if not args.no_build:
        benchkit.build(BUILD, ["tessdisk"], 4)
    tessdisk = os.path.join(BUILD, "package", "tessdisk")
    mkfs_fat = shutil.which("mkfs.fat") or "/usr/sbin/mkfs.fat"

    with tempfile.TemporaryDirectory(prefix="bench-disk-") as temp:
        tree = os.path.join(temp, "tree")
        work = os.path.join(temp, "work")
        os.makedirs(work)
        files, total = make_tree(tree)
        image = os.path.join(work, "image.bin")
        copy = os.path.join(work, "copy")

        def remove_outputs():
            if os.path.exists(image):
                os.remove(image)
            shutil.rmtree(copy, ignore_errors=True)

        fat_script = f'"{mkfs_fat}" -C "{image}" {OTHER_IMAGE_KB} && mcopy -s -i "{image}" "{tree}"/* ::/'
        cases = [
            ("tessdisk", [tessdisk, str(IMAGE_KB), tree, image, "COMPACT"]),
            ("genext2fs", ["genext2fs", "-b", str(OTHER_IMAGE_KB), "-d", tree, image]),
            ("mkfs.fat + mcopy", ["sh", "-c", fat_script]),
            ("cp -r", ["cp", "-r", tree, copy]),
        ]
        # One untimed pass puts the tree in the page cache and checks that every tool works.
        for _, command in cases:
            remove_outputs()
            subprocess.run(command, cwd=work, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        results = {name: median_time(args.runs, remove_outputs, command, work) for name, command in cases}

    print(f"tree: {files} files in {TOP_FOLDERS * (SUB_FOLDERS + 1)} folders, {total / 1e6:.1f} MB; "
          f"median of {args.runs} runs")
    for name, seconds in results.items():
        print(f"  {name:18s} {seconds * 1000:8.1f} ms")
    ours = results["tessdisk"]
    for name in ("genext2fs", "mkfs.fat + mcopy", "cp -r"):
        print(f"  tessdisk / {name:18s} {ours / results[name]:5.2f}")


if __name__ == "__main__":
    main()
