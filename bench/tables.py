#!/usr/bin/env python3
"""The sample tables' step at many rows: what a list run pays for its tables
when they already hold N rows of other spectra.

Each case runs VESK (one or more binaries, side by side) on the toy base with
a short configuration (one loop of 100 generations, 10 clusters: a fit of
about two seconds), in a fresh directory whose tables hold N synthetic rows:
copies of a real row of each table with their spectrum fields renamed
(gen_NNNNNNN.txt.VESK). Measured per run: wall time, peak memory (ru_maxrss of
the child) and bytes read (rchar of /proc/<pid>/io, taken while the child is
a zombie); the medians over the repeats are printed.

  append : one process fits 4 new spectra, appending 4 rows to each table
  replace: one process fits again a spectrum whose rows are in the tables
  procs  : 8 processes on a list of 16 spectra (wall time of the slowest)

  bench/tables.py --vesk old=/work/bin/VESK.37411ea --vesk new=build/VESK \\
      [--rows 100,10000,100000] [--repeat 3] [--cases append,replace,procs] [--procs-rows 50000]

Not run by the tests: it writes tables of up to 500 MB in a temporary folder.
"""
import argparse
import math
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BASE = os.path.join(ROOT, "examples", "base", "Base.TOY.N")
STATS = "SampleStatistics_list.txt.table"
LINES = "SampleEmissionEL_list.txt.table"
HEADER = {STATS: 23, LINES: 78}


def spectrum(seed):
    """An emission-line spectrum as the driver tests write it (3000 points)."""
    lines = [(3727.3, 3.0), (4861.3, 2.0), (5006.8, 3.0), (6562.8, 6.0)]
    out = []
    for i in range(3000):
        lam = 3500.0 + i
        f = 1.0 + 0.3 * (lam - 5000.0) / 5000.0
        for c, h in lines:
            f += h * math.exp(-0.5 * ((lam - c) / 2.0) ** 2)
        seed = (seed * 1103515245 + 12345) & 0xFFFFFFFF
        f += 0.02 * (((seed >> 16) % 1000) / 500.0 - 1.0)
        out.append("%g %g 0.02 0\n" % (lam, f))
    return "".join(out)


def set_key(text, key, value):
    k = text.index("[" + key + "]")
    start = text.rindex("\n", 0, k) + 1
    hash_at = text.index("#", start)
    width = hash_at - start
    return text[:start] + value.ljust(width)[:width] + text[hash_at:]


def run(vesk, args, cwd, env=None):
    """Runs VESK; returns (wall seconds, peak RSS in MB, bytes read, status, CPU seconds)."""
    t0 = time.perf_counter()
    p = subprocess.Popen([vesk] + args, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    os.waitid(os.P_PID, p.pid, os.WEXITED | os.WNOWAIT)
    wall = time.perf_counter() - t0
    rchar = -1
    try:
        with open("/proc/%d/io" % p.pid) as f:
            for line in f:
                if line.startswith("rchar:"):
                    rchar = int(line.split()[1])
    except OSError:
        pass
    _, status, ru = os.wait4(p.pid, 0)
    p.returncode = status
    return wall, ru.ru_maxrss / 1024.0, rchar, status, ru.ru_utime + ru.ru_stime


def short_configuration(vesk, where, args, keep):
    """Runs VESK once in `where` with `args` (it writes the default
    configuration files, and fits), makes the configuration the short one (one
    loop of 100 generations, 10 clusters, no plots) and removes every other
    file but those named in `keep`."""
    run(vesk, args, where)
    conf = open(os.path.join(where, "VESK.config")).read()
    for k, v in (("Fverbose", "0"), ("Numloops", "1"), ("Maxitera", "100"), ("Ncluster", "10"),
                 ("IsOutput", "3"), ("IsPlotOn", "0"), ("IsSkipOn", "1")):
        conf = set_key(conf, k, v)
    open(os.path.join(where, "VESK.config"), "w").write(conf)
    plot = open(os.path.join(where, "PLOT.config")).read()
    open(os.path.join(where, "PLOT.config"), "w").write(set_key(plot, "Redshift", "0"))
    for name in os.listdir(where):
        if name not in ("VESK.config", "PLOT.config") + tuple(keep):
            os.remove(os.path.join(where, name))


def seed_dir(vesk, where):
    """A directory with the short configuration and a real pair of tables of
    one spectrum; returns the rows of that spectrum (stats row, lines row)."""
    os.makedirs(where)
    with open(os.path.join(where, "seed.txt"), "w") as f:
        f.write(spectrum(1))
    with open(os.path.join(where, "list.txt"), "w") as f:
        f.write("seed.txt\n")
    args = ["-l", "list.txt", "-b", BASE, "-s", "3600", "6400", "2"]
    short_configuration(vesk, where, args, ("seed.txt", "list.txt"))
    run(vesk, args, where)
    rows = {}
    for t in (STATS, LINES):
        lines = open(os.path.join(where, t)).read().splitlines(True)
        rows[t] = (lines[:HEADER[t]], lines[HEADER[t]])
    return rows


def make_case(template, rows, n, where, spectra, refit=None):
    """A copy of the template directory whose tables hold `n` generated rows
    (and, for a refit, the rows of `refit` among them, halfway), and the
    spectra of the list."""
    shutil.copytree(template, where)
    for name in os.listdir(where):
        if name not in ("VESK.config", "PLOT.config"):
            os.remove(os.path.join(where, name))
    for t in (STATS, LINES):
        header, row = rows[t]
        body = row[50:]
        with open(os.path.join(where, t), "w") as f:
            f.writelines(header)
            chunk = []
            for i in range(n):
                name = refit + ".VESK" if refit and i == n // 2 else "gen_%07d.txt.VESK" % i
                chunk.append(name.rjust(50) + body)
                if len(chunk) == 500:
                    f.write("".join(chunk))
                    chunk = []
            f.write("".join(chunk))
    for s in spectra:
        with open(os.path.join(where, s), "w") as f:
            f.write(spectrum(7 + len(s) + sum(map(ord, s))))
    with open(os.path.join(where, "list.txt"), "w") as f:
        f.write("".join(s + "\n" for s in spectra))


def median(xs):
    return statistics.median(xs) if xs else float("nan")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--vesk", action="append", required=True, help="label=binary (give several to compare)")
    ap.add_argument("--rows", default="0,100,10000,100000")
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--cases", default="append,replace,procs")
    ap.add_argument("--procs-rows", default="0,50000")
    ap.add_argument("--tmp", default=tempfile.gettempdir())
    a = ap.parse_args()
    binaries = [tuple(v.split("=", 1)) for v in a.vesk]
    binaries = [(label, os.path.abspath(b)) for label, b in binaries]
    cases = a.cases.split(",")
    work = tempfile.mkdtemp(prefix="vesk_bench_tables.", dir=a.tmp)
    args = ["-l", "list.txt", "-b", BASE, "-s", "3600", "6400", "2"]
    try:
        template = os.path.join(work, "template")
        rows = seed_dir(binaries[-1][1], template)
        print("%-8s %-7s %8s %10s %10s %10s %12s" % ("case", "binary", "rows", "wall s", "CPU s", "peak MB",
                                                     "read MB"))
        for case in ("append", "replace"):
            if case not in cases:
                continue
            for n in [int(x) for x in a.rows.split(",")]:
                for label, vesk in binaries:
                    walls, rss, reads, cpus = [], [], [], []
                    for r in range(a.repeat):
                        d = os.path.join(work, "%s_%s_%d_%d" % (case, label, n, r))
                        if case == "append":
                            make_case(template, rows, n, d, ["new_%d.txt" % i for i in range(4)])
                        else:
                            make_case(template, rows, max(n, 1), d, ["again.txt"], refit="again.txt")
                        w, m, b, st, c = run(vesk, args, d)
                        cpus.append(c)
                        if st != 0:
                            print("  (status %d in %s)" % (st, d), file=sys.stderr)
                        walls.append(w)
                        rss.append(m)
                        reads.append(b / 1e6)
                        shutil.rmtree(d)
                    print("%-8s %-7s %8d %10.2f %10.2f %10.1f %12.1f" % (
                        case, label, n, median(walls), median(cpus), median(rss), median(reads)), flush=True)
        if "procs" in cases:
            for n in [int(x) for x in a.procs_rows.split(",")]:
                for label, vesk in binaries:
                    walls, waits = [], []
                    for r in range(a.repeat):
                        d = os.path.join(work, "procs_%s_%d_%d" % (label, n, r))
                        make_case(template, rows, n, d, ["p_%02d.txt" % i for i in range(16)])
                        t0 = time.perf_counter()
                        outs = [open(os.path.join(d, "out%d" % i), "w") for i in range(8)]
                        ps = [subprocess.Popen([vesk] + args, cwd=d, stdout=outs[i], stderr=subprocess.STDOUT)
                              for i in range(8)]
                        for p in ps:
                            p.wait()
                        walls.append(time.perf_counter() - t0)
                        for o in outs:
                            o.close()
                        waits.append(sum(open(os.path.join(d, "out%d" % i)).read().count(
                            "Waiting UNlock for stats file") for i in range(8)))
                        rows_now = sum(1 for _ in open(os.path.join(d, STATS))) - 23
                        if rows_now != n + 16:
                            print("  (%d rows, not %d, in %s)" % (rows_now, n + 16, d), file=sys.stderr)
                        shutil.rmtree(d)
                    print("%-8s %-7s %8d %10.2f %10s %10s %12s  (lock waits: %s)" % (
                        "8procs", label, n, median(walls), "-", "-", "-", median(waits)), flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
