#!/usr/bin/env python3
"""What a rerun of a long list costs when every entry is finished: one or
more VESK binaries, side by side, on the same folder.

The folder holds N finished entries: N spectra (distinct files) and their
results, made from one real fit (the spectra copies of its spectrum under
their own names; each report names its own spectrum; the images hard links;
each spectrum log notes its own input as the binary given last notes it). A
list of the N entries is run again: every entry is skipped as finished. A
second folder holds the same files (hard links) and M other files (a folder
shared with other work). Measured per run: CPU time (user + system of the
child), wall time and bytes read (rchar of /proc/<pid>/io), the binaries and
the folders taking turns run after run; the medians over the repeats are
printed (the CPU time's range too), with each binary's CPU time against the
first binary's.

  bench/rerun.py --vesk old=/work/bin/VESK.37411ea --vesk new=build/VESK \\
      [--entries 10000] [--others 70000] [--repeat 5] [--base BASE_LIST ...]
      [--spectrum FILE --fit-args "ARGS"]

--base fits and skips with another base list than the toy base of
examples/base (../shared/data/bases/bc03/Base.BC03.N, say): a skip reads the
base list and looks up the base's files, so its cost grows with the base's
elements. Given several times, each base has its folders, all taking turns.

--spectrum FILE --fit-args "ARGS" measures, beside the benchmark's own
spectrum (3000 pixels, of which -s 4600 5200 4 fits 150 points), entries that
are copies of FILE fitted with ARGS (a survey spectrum, say:
spec-0266-51602-0001.fits with "-v 5800 7000 10 -d 91"), each with every base,
all folders taking turns: a skip reads the report whole, and the report grows
with the points fitted.
The size of one entry's report is printed beside the times.

--processes P runs, on the folder of the N entries (the first base's), P
processes of the binary given last at once against one alone, taking turns;
per process its wall and CPU time and the waits for the configuration file's
lock it shows on the screen (the configuration's Fverbose is 1 for these
runs, alone or not).

Every run has the short configuration of tables.py (Fverbose 0, no plots;
the screen sent to /dev/null), which a skip with the configuration's defaults
(Fverbose 10, IsPlotOn 1) exceeds a little: see the README.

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
from tables import run, set_key, short_configuration, spectrum  # noqa: E402


OWN_ARGS = ["-s", "4600", "5200", "4"]


def list_args(base, fit_args=None):
    return ["-l", "list.txt", "-b", base] + (OWN_ARGS if fit_args is None else fit_args)


def name(i, suffix=".txt"):
    return "s%07d%s" % (i, suffix)


def remove_problem_logs(where):
    for f in os.listdir(where):
        if f.startswith("VESK_") and f.endswith(".LOG"):
            os.remove(os.path.join(where, f))


def finished_folder(vesk, where, n, args, source=None):
    """A folder of `n` finished entries, made from one fit by `vesk`: copies
    of the spectrum file `source` (the benchmark's own spectrum when None)."""
    os.makedirs(where)
    suffix = ".txt" if source is None else os.path.splitext(source)[1]
    first = name(0, suffix)
    if source is None:
        with open(os.path.join(where, first), "w") as f:
            f.write(spectrum(1))
    else:
        shutil.copyfile(source, os.path.join(where, first))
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
        new = name(i, suffix).encode()
        s = os.path.join(where, name(i, suffix))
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
        f.write("".join(name(i, suffix) + "\n" for i in range(n)))
    remove_problem_logs(where)
    return len(report)


def add_others(where, m):
    for i in range(m):
        open(os.path.join(where, "other_%07d.dat" % i), "w").close()


def median(xs):
    return statistics.median(xs) if xs else float("nan")


def at_once(vesk, args, where, p):
    """Runs `p` processes of `vesk` at once in `where`; per process (wall s,
    CPU s, the screen's "Waiting lock config file" lines)."""
    screens = [tempfile.TemporaryFile() for _ in range(p)]
    t0 = time.perf_counter()
    procs = {}
    for s in screens:
        q = subprocess.Popen([vesk] + args, cwd=where, stdout=s, stderr=subprocess.STDOUT)
        procs[q.pid] = (q, s)
    done = []
    while procs:
        pid, status, ru = os.wait4(-1, 0)
        if pid not in procs:
            continue
        q, s = procs.pop(pid)
        q.returncode = status
        if status != 0:
            print("  (status %d)" % status, file=sys.stderr)
        s.seek(0)
        done.append((time.perf_counter() - t0, ru.ru_utime + ru.ru_stime, s.read().count(b"Waiting lock config file")))
        s.close()
    return done


def processes(vesk, args, where, p, repeat):
    """One process against `p` at once, taking turns, `repeat` times each."""
    conf = os.path.join(where, "VESK.config")
    text = open(conf).read()
    open(conf, "w").write(set_key(text, "Fverbose", "1"))
    print("%-10s %-18s %-18s %-12s" % ("processes", "wall s (range)", "CPU s (range)", "waits (range)"))
    runs = {1: [], p: []}
    for _ in range(repeat):
        for n in (1, p):
            runs[n].extend(at_once(vesk, args, where, n))
            remove_problem_logs(where)
    for n in (1, p):
        walls, cpus, waits = zip(*runs[n])
        print("%-10d %6.1f (%.1f-%.1f)   %6.1f (%.1f-%.1f)   %d (%d-%d)" % (
            n, median(walls), min(walls), max(walls), median(cpus), min(cpus), max(cpus),
            median(waits), min(waits), max(waits)), flush=True)
    open(conf, "w").write(text)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--vesk", action="append", required=True, help="label=binary (give several to compare)")
    ap.add_argument("--entries", type=int, default=10000)
    ap.add_argument("--others", type=int, default=70000)
    ap.add_argument("--repeat", type=int, default=5)
    ap.add_argument("--tmp", default=tempfile.gettempdir())
    ap.add_argument("--base", action="append", help="a base list (default: the toy base); give several to compare")
    ap.add_argument("--processes", type=int, default=0, help="P processes at once against one (see above)")
    ap.add_argument("--spectrum", help="a spectrum file to measure beside the benchmark's own (see above)")
    ap.add_argument("--fit-args", default="", help="the arguments its fit takes besides -l and -b")
    a = ap.parse_args()
    if a.fit_args and not a.spectrum:
        ap.error("--fit-args goes with --spectrum")
    spectra = [(None, None)]
    if a.spectrum:
        spectra.append((os.path.abspath(a.spectrum), a.fit_args.split()))
    # Each base with each spectrum, the benchmark's own first.
    setups = [(b, source, list_args(os.path.abspath(b), fit)) for source, fit in spectra for b in (a.base or [BASE])]
    args = setups[0][2]
    binaries = [tuple(v.split("=", 1)) for v in a.vesk]
    binaries = [(label, os.path.abspath(b)) for label, b in binaries]
    work = tempfile.mkdtemp(prefix="vesk_bench_rerun.", dir=a.tmp)
    try:
        where = os.path.join(work, "list")
        report_size = {where: finished_folder(binaries[-1][1], where, a.entries, args, setups[0][1])}
        if a.processes:
            processes(binaries[-1][1], args, where, a.processes, a.repeat)
            return
        # Each base's folder, and a folder of the same files (hard links but
        # for the configuration, list and tables) with the other files.
        cases = []
        for i, (base, source, bargs) in enumerate(setups):
            folder = where if i == 0 else os.path.join(work, "list%d" % i)
            if i:
                report_size[folder] = finished_folder(binaries[-1][1], folder, a.entries, bargs, source)
            what = "own" if source is None else os.path.basename(source)
            cases.append((base, what, "results", folder, bargs))
            if a.others:
                crowded = folder + "+others"
                os.makedirs(crowded)
                for f in os.listdir(folder):
                    copy = f in ("VESK.config", "PLOT.config", "list.txt") or f.endswith(".table")
                    (shutil.copy2 if copy else os.link)(os.path.join(folder, f), os.path.join(crowded, f))
                add_others(crowded, a.others)
                report_size[crowded] = report_size[folder]
                cases.append((base, what, "+others", crowded, bargs))
        cpus, walls, reads = {}, {}, {}
        # The binaries and the folders take turns, run after run, so that what
        # else the machine does weighs on each alike.
        for _ in range(a.repeat):
            for base, what, kind, folder, bargs in cases:
                for label, vesk in binaries:
                    w, _, b, status, c = run(vesk, bargs, folder)
                    if status != 0:
                        print("  (%s: status %d)" % (label, status), file=sys.stderr)
                    key = (label, folder)
                    cpus.setdefault(key, []).append(c)
                    walls.setdefault(key, []).append(w)
                    reads.setdefault(key, []).append(b / 1e6)
                    remove_problem_logs(folder)
        print("%-8s %-20s %-26s %-9s %8s %8s %10s %16s %10s %10s %8s" % (
            "binary", "base", "spectrum", "folder", "entries", "files", "report kB", "CPU s (range)", "wall s",
            "read MB", "CPU x"))
        for base, what, kind, folder, bargs in cases:
            first_cpu = median(cpus[(binaries[0][0], folder)])
            files = len(os.listdir(folder))
            for label, _ in binaries:
                key = (label, folder)
                cpu = median(cpus[key])
                print("%-8s %-20s %-26s %-9s %8d %8d %10.1f %6.2f (%.2f-%.2f) %10.2f %10.1f %8.2f" % (
                    label, os.path.basename(base), what, kind, a.entries, files, report_size[folder] / 1e3, cpu,
                    min(cpus[key]), max(cpus[key]), median(walls[key]), median(reads[key]), cpu / first_cpu),
                    flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
