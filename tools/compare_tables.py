#!/usr/bin/env python3
"""Runs two VESK binaries through the same sequences of list runs and
compares the sample tables they leave: appends, a refit (rows replaced), a
torn last line and a row without its pair mended, a kill at each point of the
table step followed by the same command, names with blanks and double quotes,
and concurrent processes with a kill. The time stamp of a new table and the
fit's elapsed time (the first number of a statistics row) differ from run to
run and are left out of the comparison. Where processes run at once, which
process fits a spectrum (and so its seed, from the pass's place in its run),
which spectrum makes the pair (the values of its own pass that the headers
state: Nleffect, Converge) and the order of the rows differ from run to run:
there the headers without those two values, the
names of the rows (sorted) and that both tables name their rows in the same
order are compared.

  tools/compare_tables.py /work/bin/VESK.37411ea build/VESK [sequence ...]
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "bench"))
import tables  # noqa: E402

STATS, LINES = tables.STATS, tables.LINES
ARGS = ["-l", "list.txt", "-b", tables.BASE, "-s", "3600", "6400", "2"]
NAMES = ["a.txt", "my galaxy.txt", 'say "hi" b.txt', "d.txt"]


def vesk(binary, d, kill=None, wait=True):
    env = dict(os.environ)
    env.pop("VESK_TEST_KILL", None)
    if kill:
        env["VESK_TEST_KILL"] = kill
    p = subprocess.Popen([binary] + ARGS, cwd=d, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    if wait:
        p.wait()
    return p


def normal(d, ordered=True):
    out = {}
    for t in (STATS, LINES):
        path = os.path.join(d, t)
        if not os.path.exists(path):
            out[t] = None
            continue
        lines = open(path, "rb").read().split(b"\n")
        h = tables.HEADER[t]
        lines[0] = b"#TimeStamp:"
        rows = lines[h:]
        if t == STATS:
            rows = [r[:50] + r[65:] if len(r) > 65 else r for r in rows]
        if not ordered:
            # The values of the one spectrum whose pass made the pair.
            lines[:h] = [b"# Nleffect:" if l.startswith(b"# Nleffect: ") else
                         b"# Converge:" if l.startswith(b"# Converge: ") else l for l in lines[:h]]
            out[t + " order"] = [r[:50] for r in rows]
            rows = sorted(r[:50] for r in rows)
        out[t] = lines[:h] + rows
    if not ordered and out[STATS] is not None and out[LINES] is not None:
        out["paired"] = out.pop(STATS + " order") == out.pop(LINES + " order")
    return out


def setup(d, names):
    os.makedirs(d)
    for n in ("VESK.config", "PLOT.config"):
        shutil.copy(os.path.join(TEMPLATE, n), d)
    for i, n in enumerate(NAMES):
        with open(os.path.join(d, n), "w") as f:
            f.write(tables.spectrum(40 + i))
    write_list(d, names)


def write_list(d, names):
    with open(os.path.join(d, "list.txt"), "w") as f:
        # A name with a blank or a double quote goes in quotes, each double quote doubled.
        f.write("".join(('"%s"' % n.replace('"', '""') if (" " in n or '"' in n) else n) + "\n" for n in names))


def remove_results(d, name):
    for f in os.listdir(d):
        if f.startswith(name + ".VESK"):
            os.remove(os.path.join(d, f))


def scenario(kind, binary, d):
    """Runs one sequence; returns whether the rows' order is to be kept."""
    if kind == "appends":
        setup(d, NAMES[:3])
        vesk(binary, d)
        write_list(d, NAMES)
        vesk(binary, d)
    elif kind == "refit":
        setup(d, NAMES)
        vesk(binary, d)
        remove_results(d, "my galaxy.txt")
        vesk(binary, d)
        remove_results(d, NAMES[2])
        vesk(binary, d)
    elif kind == "torn":
        setup(d, NAMES[:2])
        vesk(binary, d)
        write_list(d, NAMES[:3])
        row = open(os.path.join(d, STATS)).read().splitlines()[-1]
        with open(os.path.join(d, STATS), "a") as f:
            f.write(('"say ""hi"" b.txt.VESK"'.rjust(50) + row[50:400]))
        vesk(binary, d)
    elif kind == "unpaired":
        setup(d, NAMES[:3])
        vesk(binary, d)
        remove_results(d, NAMES[2])
        lines = open(os.path.join(d, LINES)).read().splitlines(True)
        open(os.path.join(d, LINES), "w").write("".join(lines[:-1]))
        vesk(binary, d)
    elif kind.startswith("kill:"):
        point, refit = kind[5:].rsplit("/", 1)
        setup(d, NAMES[:2] if refit == "first" else NAMES[:3])
        if refit == "new":
            vesk(binary, d, kill=point)
        else:
            vesk(binary, d)
            if refit == "refit":
                remove_results(d, "my galaxy.txt")
            else:
                write_list(d, NAMES)
            vesk(binary, d, kill=point)
        vesk(binary, d)
        vesk(binary, d)
    elif kind == "procs":
        setup(d, NAMES)
        extra = ["p%d.txt" % i for i in range(8)]
        for i, n in enumerate(extra):
            with open(os.path.join(d, n), "w") as f:
                f.write(tables.spectrum(90 + i))
        write_list(d, NAMES + extra)
        ps = [vesk(binary, d, kill="append:2" if i == 1 else None, wait=False) for i in range(4)]
        for p in ps:
            p.wait()
        vesk(binary, d)
        return False
    return True


def main():
    global TEMPLATE
    old, new = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    work = tempfile.mkdtemp(prefix="vesk_compare_tables.")
    TEMPLATE = os.path.join(work, "template")
    tables.seed_dir(new, TEMPLATE)
    kinds = ["appends", "refit", "torn", "unpaired", "procs"]
    for point in ("new-table", "append", "append:2", "replace", "tables", "report", "marker", "marker:1:TERM"):
        for what in ("new", "next", "refit"):
            if point.startswith("new-table") and what != "new":
                continue
            if point.startswith("replace") and what != "refit":
                continue
            kinds.append("kill:%s/%s" % (point, what))
    if len(sys.argv) > 3:
        kinds = [k for k in kinds if k in sys.argv[3:]]
    same = 0
    for kind in kinds:
        got = []
        for label, b in (("old", old), ("new", new)):
            d = os.path.join(work, kind.replace("/", "_").replace(":", "_") + "_" + label)
            ordered = scenario(kind, b, d)
            got.append(normal(d, ordered))
        rows = ["%s %s" % (t, "none" if got[0][t] is None else len(got[0][t]) - tables.HEADER[t] - 1)
                for t in (STATS, LINES)]
        ok = got[0] == got[1]
        same += ok
        print("%-28s %-9s %s" % (kind, "same" if ok else "DIFFERENT", ", ".join(rows)), flush=True)
        for key in sorted(set(got[0]) | set(got[1])):
            a, b = got[0].get(key), got[1].get(key)
            if a == b:
                continue
            if isinstance(a, list) and isinstance(b, list) and len(a) == len(b):
                at = [i for i in range(len(a)) if a[i] != b[i]]
                print("    %s: lines %s differ, first: %r / %r" % (key, [i + 1 for i in at][:8], a[at[0]][:90],
                                                                   b[at[0]][:90]))
            else:
                print("    %s: %r / %r" % (key, a if not isinstance(a, list) else len(a),
                                           b if not isinstance(b, list) else len(b)))
    print("%d of %d sequences leave the same tables" % (same, len(kinds)))
    shutil.rmtree(work, ignore_errors=True)
    return 0 if same == len(kinds) else 1


if __name__ == "__main__":
    sys.exit(main())
