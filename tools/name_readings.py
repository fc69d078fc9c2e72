#!/usr/bin/env python3
"""Runs VESK binaries on names of the table of name readings, or on a sample
of the names the name grammar makes, and prints how each build read each one.

The table (tests/input/name_readings.txt) holds CTYPE1 and error-column
names with their readings; the grammar test (tests/input/name_grammar_test.cpp)
makes names from classes of words with the reading their words mean and,
run with VESK_NAME_GRAMMAR=FILE, writes them in the table's layout (with
what a column's values are and how the name was made as further fields).
For each CTYPE1 name the tool writes the survey spectrum
spec-0266-51602-0001 as a one-dimensional image, log-sampled as the FITS
-LOG rule gives it (CRVAL1 and CDELT1 in Angstrom, no VACUUM card, vacuum
wavelengths), with that CTYPE1; for each error-column name a FITS table of
WAVELENGTH, FLUX and a third column of that name, which holds what the row
says (the fourth field, else what the reading says: sigma, sigma^2 or the
survey's inverse variances; sigma for a refused name).  It then runs each
binary on the file through a whole fit with the toy base (examples/base), the
-v window 5800 7000 10 and one short loop, and prints one line per name with
the reading as the build's own screen and spectrum log show it:

  ctype | 'NAME' | AXIS / SCALE (status S, z Z, chi2/N X) [= PLAIN] ...
      AXIS: log (the spectrum log gives the -LOG rule), linear, or
      "refused: " and what the screen says the axis is; SCALE: vacuum, air
      (CTYPE1 stated it) or neither (the scale was assumed), "-" when refused
  column | 'NAME' | READING (status S, chi2/N X) [= PLAIN] ...
      READING: ivar, var, sigma, default (read as inverse variance, its name
      says nothing), "refused 'OP'" (an expression), "two kinds" (its
      brackets name another kind), "squared" (a 2 after an error word), or
      "ivar (named)" for the column named ivar, which gets no line; X the
      CHI2_RED of the fit's _1D image

The same data are fitted under plain names first: WAVE-LOG, AWAV-LOG, WAVE
and LINEAR (axes) and ivar (columns); "= PLAIN" names the plain fit whose
redshift and chi2/N a reading gave ("= none" when it gave none of them).
With several binaries a line holds one reading per binary, in the order
given, and, where an earlier binary read the name otherwise than the last,
a field "differs from VESK.old"; where the last binary's reading is not the
one the row says, a field "row says READING".  A summary line ends the
output.

Usage:
  tools/name_readings.py VESK [VESK ...] [--table FILE | --grammar TEST_INPUT]
                         [--sample N] [--only NAME ...] [--kind ctype|column]
                         [--data FITS] [--jobs N]

--grammar runs the given test binary (build/test_input) to make the names;
--sample N runs about N names of each kind, spread over the ways the names
are made (the same sample every time).
Only the standard library is used.
"""

import argparse
import concurrent.futures
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
TABLE = os.path.join(ROOT, "tests", "input", "name_readings.txt")
SURVEY = os.path.join(ROOT, "..", "shared", "data", "spectra", "spec-0266-51602-0001.fits")
TOY = os.path.join(ROOT, "examples", "base")


def read_table(path):
    """The rows of the table: (kind, name, fields...), in file order."""
    rows = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            fields = [x.strip() for x in line.rstrip("\n").split("|")]
            rows.append(fields)
    return rows


# ---------------------------------------------------------------- FITS
def card(key, value=None, comment=""):
    if value is None:
        text = key.ljust(8)
    else:
        if isinstance(value, bool):
            v = ("T" if value else "F").rjust(20)
        elif isinstance(value, str):
            v = "'" + value.replace("'", "''").ljust(8) + "'"
        elif isinstance(value, int):
            v = str(value).rjust(20)
        else:
            v = ("%.15E" % value).rjust(20)
        text = key.ljust(8) + "= " + v
        if comment:
            text += " / " + comment
    if len(text) > 80:
        raise ValueError("card too long: " + text)
    return text.ljust(80).encode("ascii")


def header(cards):
    data = b"".join(cards) + card("END")
    return data + b" " * (-len(data) % 2880)


def padded(data):
    return data + b"\0" * (-len(data) % 2880)


def read_survey(path):
    """flux, loglam and ivar of the survey file's spectrum table (HDU 1)."""
    raw = open(path, "rb").read()
    off, hdus = 0, []
    while off < len(raw):
        keys = {}
        while True:
            block = raw[off:off + 2880]
            off += 2880
            end = False
            for i in range(36):
                c = block[i * 80:(i + 1) * 80].decode("ascii", "replace")
                if c.startswith("END "):
                    end = True
                    break
                if c[8:10] == "= ":
                    v = c[10:].split("/")[0].strip().strip("'").strip()
                    keys[c[:8].strip()] = v
            if end:
                break
        size = 0
        if int(keys.get("NAXIS", 0)) > 0:
            size = abs(int(keys["BITPIX"])) // 8
            for k in range(1, int(keys["NAXIS"]) + 1):
                size *= int(keys["NAXIS%d" % k])
        size += int(keys.get("PCOUNT", 0) or 0)
        hdus.append((keys, off))
        off += (size + 2879) // 2880 * 2880
        if len(hdus) == 2:
            break
    keys, start = hdus[1]
    width, rows = int(keys["NAXIS1"]), int(keys["NAXIS2"])
    sizes = {"E": 4, "J": 4, "D": 8, "I": 2, "K": 8, "B": 1}
    cols, at = {}, 0
    for k in range(1, int(keys["TFIELDS"]) + 1):
        form = keys["TFORM%d" % k]
        count = int(form[:-1] or 1)
        cols[keys["TTYPE%d" % k]] = (at, form[-1])
        at += count * sizes[form[-1]]
    out = {}
    for name in ("flux", "loglam", "ivar"):
        pos, code = cols[name]
        fmt = ">f" if code == "E" else ">d"
        out[name] = [struct.unpack_from(fmt, raw, start + r * width + pos)[0] for r in range(rows)]
    return out


def write_image(path, ctype, survey):
    """The survey spectrum as a log-sampled image, CRVAL1/CDELT1 in Angstrom."""
    flux, loglam = survey["flux"], survey["loglam"]
    n = len(flux)
    ref_log = loglam[0] + 1e-4 * 100
    ref = 10.0 ** ref_log
    cards = [card("SIMPLE", True), card("BITPIX", -32), card("NAXIS", 1), card("NAXIS1", n),
             card("CTYPE1", ctype), card("CRVAL1", ref), card("CDELT1", ref * math.log(10.0) * 1e-4),
             card("CRPIX1", 101.0)]
    data = struct.pack(">%df" % n, *flux)
    with open(path, "wb") as f:
        f.write(header(cards) + padded(data))


def write_table(path, name, holds, survey):
    """WAVELENGTH (Angstrom), FLUX and a third column `name` holding `holds`
    (ivar, var or sigma) of the survey's inverse variances, on a primary
    header that says vacuum and the survey's unit."""
    flux, loglam, ivar = survey["flux"], survey["loglam"], survey["ivar"]
    n = len(flux)
    third = []
    for v in ivar:
        s = 1.0 / math.sqrt(v) if v > 0 else 0.0
        third.append(v if holds == "ivar" else s * s if holds == "var" else s)
    primary = [card("SIMPLE", True), card("BITPIX", 8), card("NAXIS", 0), card("EXTEND", True),
               card("VACUUM", True), card("BUNIT", "1E-17 erg/cm^2/s/Ang")]
    ext = [card("XTENSION", "BINTABLE"), card("BITPIX", 8), card("NAXIS", 2), card("NAXIS1", 16),
           card("NAXIS2", n), card("PCOUNT", 0), card("GCOUNT", 1), card("TFIELDS", 3),
           card("TTYPE1", "WAVELENGTH"), card("TFORM1", "1D"), card("TTYPE2", "FLUX"), card("TFORM2", "1E"),
           card("TTYPE3", name), card("TFORM3", "1E")]
    rows = b"".join(struct.pack(">dff", 10.0 ** loglam[i], flux[i], third[i]) for i in range(n))
    with open(path, "wb") as f:
        f.write(header(primary) + header(ext) + padded(rows))


# ---------------------------------------------------------------- runs
def set_key(text, key, value):
    lines = text.split("\n")
    for i, line in enumerate(lines):
        if "[" + key + "]" in line:
            hash_at = line.index("#")
            lines[i] = value.ljust(hash_at) + line[hash_at:]
            return "\n".join(lines)
    raise KeyError(key)


def prepare(work, vesk, survey):
    """The toy base and a short configuration (one loop of 100 generations,
    no plots, the FITS images as the only results) in `work`."""
    for f in os.listdir(TOY):
        shutil.copy(os.path.join(TOY, f), work)
    # A first run writes the default configuration files.
    write_image(os.path.join(work, "first.fits"), "WAVE-LOG", survey)
    subprocess.run([vesk, "-i", "first.fits", "-b", "Base.TOY.N", "-v", "5800", "7000", "10", "-cosmo", "1"],
                   cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    edits = {"VESK.config": (("Fverbose", "0"), ("Numloops", "1"), ("Maxitera", "100"), ("Ncluster", "10"),
                             ("IsOutput", "1"), ("IsPlotOn", "0"), ("IsSkipOn", "0")),
             "PLOT.config": (("Redshift", "0"),)}
    for name, keys in edits.items():
        path = os.path.join(work, name)
        text = open(path).read()
        for key, value in keys:
            text = set_key(text, key, value)
        open(path, "w").write(text)
    for f in os.listdir(work):
        if f.startswith("first.fits") or f.startswith("VESK_"):
            os.remove(os.path.join(work, f))


def run(vesk, work, file, fit):
    """Status, screen and spectrum log of a run on `file`: the redshift only,
    or (`fit`) the whole fit."""
    for f in os.listdir(work):
        if f.startswith("out.VESK") or f.startswith("VESK_"):
            os.remove(os.path.join(work, f))
    more = [] if fit else ["-cosmo", "1"]
    p = subprocess.run([vesk, "-i", file, "-b", "Base.TOY.N", "-o", "out.VESK", "-v", "5800", "7000", "10",
                        "-verbose", "2"] + more, cwd=work, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    out = p.stdout.decode("utf-8", "replace")
    log_path = os.path.join(work, "out.VESK.LOG")
    log = open(log_path, encoding="utf-8", errors="replace").read() if os.path.exists(log_path) else ""
    return p.returncode, out, log


def fits_key(path, key):
    """A number of the primary header of a FITS file; None when missing."""
    if not os.path.exists(path):
        return None
    raw = open(path, "rb").read(2880 * 20).decode("ascii", "replace")
    for i in range(0, len(raw), 80):
        c = raw[i:i + 80]
        if c.startswith("END "):
            break
        if c[:8].strip() == key and c[8:10] == "= ":
            try:
                return float(c[10:].split("/")[0])
            except ValueError:
                return None
    return None


def number(pattern, text):
    m = re.search(pattern, text)
    return float(m.group(1)) if m else None


def read_ctype(vesk, work, name, survey):
    write_image(os.path.join(work, "axis.fits"), name, survey)
    status, out, log = run(vesk, work, "axis.fits", True)
    m = re.search(r"Not a wavelength in Å: ([^\n]*)", out)
    if "axis not read" in out:
        axis = "refused: " + (m.group(1) if m else "values")
        scale = "-"
    else:
        axis = "log" if "exp(CDELT1" in log else "linear"
        line = re.search(r"\.\.\. λ: ((?:vacuum to air|air, as read)[^\n]*)", log)
        text = line.group(1) if line else ""
        if "neither WAVE nor AWAV" in text or "assumed" in text:
            scale = "neither"
        elif text.startswith("vacuum to air"):
            scale = "vacuum"
        elif text.startswith("air, as read"):
            scale = "air"
        else:
            scale = "?"
    z = number(r"\.\.\. z__found: *([-+0-9.Ee]+)", out)
    chi2 = fits_key(os.path.join(work, "out.VESK_1D.fits"), "CHI2_RED") if status == 0 else None
    return {"reading": axis + " / " + scale, "status": status, "value": (z, chi2)}


def read_column(vesk, work, name, holds, survey):
    write_table(os.path.join(work, "three.fits"), name, holds, survey)
    status, out, log = run(vesk, work, "three.fits", True)
    line = re.search(r"\.\.\. Error column 3 '.*': ([^\n]*)", out)
    if "its name holds" in out:
        op = re.search(r"its name holds '([^']*)'", out).group(1)
        reading = "refused '" + op + "'"
    elif "Two kinds do not say" in out:
        reading = "two kinds"
    elif "may mean squared" in out:
        reading = "squared"
    elif line is None:
        reading = "ivar (named)" if status == 0 else "failed"
    else:
        text = line.group(1)
        reading = ("sigma" if text.startswith("1-sigma") else
                   "var" if text.startswith("variances") else
                   "ivar" if text.startswith("inverse variances") else
                   "default" if text.startswith("read as inverse") else "?")
    chi2 = fits_key(os.path.join(work, "out.VESK_1D.fits"), "CHI2_RED") if status == 0 else None
    return {"reading": reading, "status": status, "value": (None, chi2)}


HOLDS = {"ivar": "ivar", "var": "var", "sigma": "sigma", "default": "ivar", "refused": "sigma",
         "two kinds": "ivar", "squared": "var"}
PLAINS = {"ctype": ["WAVE-LOG", "AWAV-LOG", "WAVE", "LINEAR"], "column": ["ivar"]}


def holds_of(row):
    """What the third column of a column row's table holds."""
    return row[3] if len(row) > 3 and row[3] in ("ivar", "var", "sigma") else HOLDS[row[2]]


def same_value(a, b):
    """Whether two fits gave the same redshift (to the printed digits) and chi2/N
    (to 0.2 %: a column of variances or errors, stored in single precision,
    gives the errors of the inverse variances to about 1e-7, and chi2/N moves
    by up to 0.1 %; another reading moves it by far more)."""
    (za, ca), (zb, cb) = a, b
    if ca is None or cb is None:
        return False
    if (za is None) != (zb is None) or (za is not None and abs(za - zb) > 5e-7):
        return False
    return abs(ca - cb) <= 2e-3 * max(abs(cb), 1e-30)


def as_table(kind, reading):
    """A build's reading in the terms of the table's rows."""
    if kind == "ctype":
        if reading.startswith("refused"):
            return ("refused",)
        return tuple(reading.split(" / "))
    if reading.startswith("refused"):
        return ("refused",)
    return (reading.replace(" (named)", ""),)


def made_sample(rows, n):
    """About n rows of each kind, spread over the ways the rows were made
    (their last field when they have one), evenly within each way."""
    out = []
    for kind in ("ctype", "column"):
        groups = {}
        for r in rows:
            if r[0] == kind:
                made = r[4] if len(r) > 4 else "table"
                groups.setdefault(made, []).append(r)
        if not groups:
            continue
        each = max(1, -(-n // len(groups)))
        for made in sorted(groups):
            g = groups[made]
            step = max(1, len(g) // each)
            out.extend(g[i] for i in range(0, len(g), step)[:each])
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("vesk", nargs="+", help="VESK binaries")
    ap.add_argument("--table", default=TABLE)
    ap.add_argument("--grammar", metavar="TEST_INPUT", help="make the names with this test binary")
    ap.add_argument("--sample", type=int, help="about N names of each kind")
    ap.add_argument("--data", default=SURVEY)
    ap.add_argument("--only", nargs="*", help="names to run (default: all)")
    ap.add_argument("--kind", choices=("ctype", "column"))
    ap.add_argument("--jobs", type=int, default=2, help="names run at once (default 2)")
    args = ap.parse_args()
    if not os.path.exists(args.data):
        sys.exit("name_readings: survey file not found: " + args.data)
    survey = read_survey(args.data)
    table = args.table
    made = None
    if args.grammar:
        made = tempfile.NamedTemporaryFile(prefix="name_grammar.", suffix=".txt", delete=False)
        made.close()
        env = dict(os.environ, VESK_NAME_GRAMMAR=made.name)
        p = subprocess.run([os.path.abspath(args.grammar), "--gtest_filter=NameGrammar.*"], env=env,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if p.returncode != 0 or os.path.getsize(made.name) == 0:
            sys.exit("name_readings: the grammar test failed:\n" + p.stdout.decode("utf-8", "replace")[-3000:])
        table = made.name
    rows = [r for r in read_table(table) if (not args.kind or r[0] == args.kind)
            and (not args.only or r[1] in args.only)]
    if made:
        os.remove(made.name)
    if args.sample:
        rows = made_sample(rows, args.sample)
    binaries = [os.path.abspath(b) for b in args.vesk]

    def fit(kind, name, holds, b, work):
        if kind == "ctype":
            return read_ctype(b, work, name, survey)
        return read_column(b, work, name, holds, survey)

    def value_text(kind, v):
        z, chi2 = v
        parts = []
        if kind == "ctype":
            parts.append("-" if z is None else "z %.6f" % z)
        parts.append("-" if chi2 is None else "chi2/N %.4g" % chi2)
        return ", ".join(parts)

    # The plain names' fits of the same data, for each binary.
    plains = {}
    kinds = [k for k in ("ctype", "column") if any(r[0] == k for r in rows)]
    for kind in kinds:
        for name in PLAINS[kind]:
            with tempfile.TemporaryDirectory(prefix="name_readings.") as work:
                for b in binaries:
                    prepare(work, b, survey)
                    r = fit(kind, name, "ivar", b, work)
                    plains[(kind, name, b)] = r["value"]
                    print("plain %s | %r | %s: %s (status %d, %s)" % (kind, name, os.path.basename(b), r["reading"],
                                                                     r["status"], value_text(kind, r["value"])),
                          flush=True)

    def one(row):
        kind, name = row[0], row[1]
        results = []
        with tempfile.TemporaryDirectory(prefix="name_readings.") as work:
            for b in binaries:
                prepare(work, b, survey)
                results.append(fit(kind, name, holds_of(row) if kind == "column" else None, b, work))
        return row, results

    count = differ_count = unsaid = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        for row, results in pool.map(one, rows):
            kind = row[0]
            count += 1
            fields = [kind, repr(row[1])]
            for b, r in zip(binaries, results):
                same = [p for p in PLAINS[kind] if same_value(r["value"], plains[(kind, p, b)])]
                check = "" if r["status"] != 0 else " = " + ("/".join(same) if same else "none")
                fields.append("%s (status %d, %s)%s" % (r["reading"], r["status"], value_text(kind, r["value"]), check))
            last = results[-1]["reading"]
            differ = [os.path.basename(b) for b, r in zip(binaries, results) if r["reading"] != last]
            if differ:
                differ_count += 1
                fields.append("differs from " + ", ".join(differ))
            said = tuple(row[2:4]) if kind == "ctype" else (row[2],)
            got = as_table(kind, last)
            if got != said[:len(got)]:
                unsaid += 1
                fields.append("row says " + " / ".join(said))
            print(" | ".join(fields), flush=True)
    print("# %d names; %d read otherwise by an earlier binary; %d not read as their row says"
          % (count, differ_count, unsaid))


if __name__ == "__main__":
    main()
