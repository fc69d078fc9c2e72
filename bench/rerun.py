#!/usr/bin/env python3
"""What a rerun of a long list costs when every entry is finished: one or
more VESK binaries, side by side, on the same folder.

The folder holds N finished entries: N spectra (distinct files) and their
results, made from one real fit (the spectra copies of its spectrum under
their own names; each report names its own spectrum; the images hard links;
each spectrum log notes its own input as the binary given last notes it). A
list of the N entries is run again: every entry is skipped as finished. Then
the same with M other files in the folder (a folder shared with other work).
Measured per run: CPU time (user + system of the child), wall time and bytes
read (rchar of /proc/<pid>/io), the binaries taking turns run after run; the
medians over the repeats are printed, with each binary's CPU time against the
first binary's.

  bench/rerun.py --vesk old=/work/bin/VESK.37411ea --vesk new=build/VESK \\
      [--entries 10000] [--others 70000] [--repeat 5] [--base BASE_LIST]

--base fits and skips with another base list than the toy base of
examples/base (../shared/data/bases/bc03/Base.BC03.N, say): a skip reads the
base's files, so its cost grows with the base's elements.

Not run by the tests: it writes some 10^5 files in a temporary folder.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BASE = os.path.join(ROOT, "examples", "base", "Base.TOY.N")
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tables import run, short_configuration, spectrum  # noqa: E402


def list_args(base):
    return ["-l", "list.txt", "-b", base, "-s", "4600", "5200", "4"]


def name(i):
    return "s%07d.txt" % i


def finished_folder(vesk, where, n, args):
    """A folder of `n` finished entries, made from one fit by `vesk`."""
    os.makedirs(where)
    first = name(0)
    with open(os.path.join(where, first), "w") as f:
        f.write(spectrum(1))
    with open(os.path.join(where, "list.txt"), "w") as f:
        f.write(first + "\n")
    short_configuration(vesk, where, args, (first, "list.txt"))
    _, _, _, status, _ = run(vesk, args, where)
    if status != 0:
        sys.exit("rerun: the first fit ended with status %d" % status)
    stem = os.path.join(where, first + ".VESK")
    text = open(os.path.join(where, first), "rb").read()
    report = open(stem + ".ascii", "rb").read()
    log = open(stem + ".LOG", "rb").read() if os.path.exists(stem + ".LOG") else b""
    images = [e for e in ("_1D.fits", "_DE.fits", "_EL.fits", "_ST.fits") if os.path.exists(stem + e)]
    # The names are all as long as the first: each file is the first's with its name replaced.
    old = first.encode()
    for i in range(1, n):
        new = name(i).encode()
        s = os.path.join(where, name(i))
        with open(s, "wb") as f:
            f.write(text)
        with open(s + ".VESK.ascii", "wb") as f:
            f.write(report.replace(old, new))
        if log:
            with open(s + ".VESK.LOG", "wb") as f:
                f.write(log.replace(old, new))
        for e in images:
            os.link(stem + e, s + ".VESK" + e)
    with open(os.path.join(where, "list.txt"), "w") as f:
        f.write("".join(name(i) + "\n" for i in range(n)))
    for f in os.listdir(where):
        if f.startswith("VESK_") and f.endswith(".LOG"):
            os.remove(os.path.join(where, f))


def add_others(where, m):
    for i in range(m):
        open(os.path.join(where, "other_%07d.dat" % i), "w").close()


def median(xs):
    return statistics.median(xs) if xs else float("nan")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--vesk", action="append", required=True, help="label=binary (give several to compare)")
    ap.add_argument("--entries", type=int, default=10000)
    ap.add_argument("--others", type=int, default=70000)
    ap.add_argument("--repeat", type=int, default=5)
    ap.add_argument("--tmp", default=tempfile.gettempdir())
    ap.add_argument("--base", default=BASE, help="the base list (default: the toy base)")
    a = ap.parse_args()
    args = list_args(os.path.abspath(a.base))
    binaries = [tuple(v.split("=", 1)) for v in a.vesk]
    binaries = [(label, os.path.abspath(b)) for label, b in binaries]
    work = tempfile.mkdtemp(prefix="vesk_bench_rerun.", dir=a.tmp)
    try:
        where = os.path.join(work, "list")
        finished_folder(binaries[-1][1], where, a.entries, args)
        print("%-8s %-9s %8s %8s %10s %10s %10s %8s" % ("binary", "folder", "entries", "files", "CPU s", "wall s",
                                                     "read MB", "CPU x"))
        for others in (0, a.others):
            if others:
                add_others(where, others)
            files = len(os.listdir(where))
            cpus = {label: [] for label, _ in binaries}
            walls = {label: [] for label, _ in binaries}
            reads = {label: [] for label, _ in binaries}
            # The binaries alternate, run after run, so that what else the
            # machine does weighs on each alike.
            for _ in range(a.repeat):
                for label, vesk in binaries:
                    w, _, b, status, c = run(vesk, args, where)
                    if status != 0:
                        print("  (%s: status %d)" % (label, status), file=sys.stderr)
                    cpus[label].append(c)
                    walls[label].append(w)
                    reads[label].append(b / 1e6)
                    for f in os.listdir(where):
                        if f.startswith("VESK_") and f.endswith(".LOG"):
                            os.remove(os.path.join(where, f))
            first_cpu = median(cpus[binaries[0][0]])
            for label, _ in binaries:
                cpu = median(cpus[label])
                print("%-8s %-9s %8d %8d %10.2f %10.2f %10.1f %8.2f" % (
                    label, "+others" if others else "results", a.entries, files, cpu, median(walls[label]),
                    median(reads[label]), cpu / first_cpu), flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
