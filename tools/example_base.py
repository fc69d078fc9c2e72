#!/usr/bin/env python3
"""Writes the toy example base of VESK into examples/base/.

A TOY, for trying the program only: ten synthetic "simple stellar population"
spectra (5 ages x 2 metallicities) made of a few blackbodies, a Lyman and a
Balmer break, Gaussian Balmer and metal absorption lines and a sprinkle of weak
metal lines.  They look roughly like stellar populations (young ones blue with
ionising flux below 912 A, old ones red with a strong 4000 A break), but no
physics of stellar evolution went into them: never use them for science.

Files written (deterministic; the same bytes on every run):
  Base.TOY.N                 the base list (count, then one row per element)
  toy_ssp_zXXXX_tYYYY.spec   one spectrum per element: "#" header lines, then
                             wavelength [A] and L_lambda [L_sun/A per M_sun]

Usage: tools/example_base.py [--out DIR]    (default: examples/base)
"""

import argparse
import math
import os
import random
import sys

H, C, K = 6.62607015e-27, 2.99792458e10, 1.380649e-16   # cgs

# (age [yr], label, stellar-mass fraction left, blackbody components
#  (temperature [K], weight at 5500 A), Balmer-line strength, metal-line
#  strength, 4000 A break depth, flux fraction kept below 912 A)
AGES = [
    (1.0e6, "t1e6", 1.0000, [(45000, 0.60), (22000, 0.30), (9000, 0.10)], 0.10, 0.05, 0.00, 0.25),
    (1.0e7, "t1e7", 0.9200, [(26000, 0.45), (12000, 0.25), (4000, 0.30)], 0.18, 0.30, 0.05, 0.02),
    (1.0e8, "t1e8", 0.8000, [(14000, 0.55), (9000, 0.25), (4600, 0.20)], 0.35, 0.35, 0.10, 1e-6),
    (1.0e9, "t1e9", 0.6500, [(8800, 0.60), (6000, 0.20), (4500, 0.20)], 0.45, 0.55, 0.25, 1e-9),
    (1.0e10, "t1e10", 0.5500, [(6000, 0.45), (4800, 0.35), (4000, 0.20)], 0.12, 1.00, 0.45, 1e-9),
]
# L_lambda at 5500 A [L_sun/A per M_sun] for Z = 0.02, falling with age.
L5500 = {1.0e6: 6.2e-3, 1.0e7: 2.4e-3, 1.0e8: 8.9e-4, 1.0e9: 2.1e-4, 1.0e10: 3.0e-5}
METALS = [(0.004, "z0004", 0.5, 1.06), (0.02, "z0020", 1.0, 1.00)]   # Z, label, line scale, T scale

BALMER = [(6562.8, 14.0, 0.55), (4861.3, 12.0, 0.75), (4340.5, 11.0, 0.80), (4101.7, 10.0, 0.85),
          (3970.1, 9.0, 0.80), (3889.1, 8.0, 0.70), (3835.4, 7.0, 0.60), (3797.9, 6.0, 0.50)]
METAL_LINES = [(3933.7, 5.0, 0.45), (3968.5, 5.0, 0.40), (4226.7, 4.0, 0.15), (4304.0, 9.0, 0.18),
               (4383.5, 4.0, 0.10), (5172.7, 4.0, 0.14), (5183.6, 4.0, 0.15), (5269.0, 4.0, 0.08),
               (5335.2, 4.0, 0.06), (5892.5, 5.0, 0.18), (8498.0, 4.0, 0.12), (8542.1, 4.0, 0.20),
               (8662.1, 4.0, 0.18)]
TIO_BANDS = [(6180, 6280, 0.06), (7050, 7150, 0.10), (7600, 7700, 0.05)]  # (from, to, depth)


def wavelengths():
    """91..12000 A: coarse in the ultraviolet and infrared, 2 A steps in the optical."""
    grid = [91.0 + 3.0 * i for i in range(int((912 - 91) / 3) + 1)]      # ionising part
    grid += [912.0 + 0.5 * i for i in range(1, 4)]                       # around the Lyman edge
    grid += [920.0 + 20.0 * i for i in range(int((2600 - 920) / 20) + 1)]
    grid += [2602.0 + 2.0 * i for i in range(int((9900 - 2602) / 2) + 1)]
    grid += [9920.0 + 40.0 * i for i in range(int((12000 - 9920) / 40) + 1)]
    return grid


def planck(lam_a, t):
    lam = lam_a * 1e-8
    x = H * C / (lam * K * t)
    if x > 700:
        return 0.0
    return 2 * H * C * C / lam ** 5 / math.expm1(x)


def gauss(x, c, s):
    return math.exp(-0.5 * ((x - c) / s) ** 2)


def spectrum(age_row, metal_row, grid, forest):
    age, _, _, comps, balmer, metal, brk, lyman = age_row
    z, _, zscale, tscale = metal_row
    # Blackbody mixture normalised to its weights at 5500 A.
    terms = []
    for t, w in comps:
        t *= tscale
        terms.append((t, w / planck(5500.0, t)))
    out = []
    for lam in grid:
        f = sum(w * planck(lam, t) for t, w in terms)
        if lam < 912.0:                       # Lyman break; He II edge deeper still
            f *= lyman * (0.1 if lam < 228.0 else 1.0)
        elif lam < 3646.0:                    # Balmer jump, strongest for A stars
            f *= 1.0 - 0.5 * balmer * (1.0 - 0.3 * (3646.0 - lam) / 3646.0)
        if brk > 0 and 3000.0 < lam < 4100.0:  # 4000 A break from metal blanketing
            s = 1.0 / (1.0 + math.exp((lam - 3990.0) / 25.0))
            f *= 1.0 - brk * zscale ** 0.5 * s
        depth = 0.0
        for cen, sig, d in BALMER:
            depth += balmer * d * gauss(lam, cen, sig * (1.0 + balmer))
        for cen, sig, d in METAL_LINES:
            depth += metal * zscale * d * gauss(lam, cen, sig)
        for lo, hi, d in TIO_BANDS:
            if lo <= lam <= hi and age >= 1e9:
                depth += metal * zscale * d * (hi - lam) / (hi - lo)
        for cen, sig, d in forest:
            if abs(lam - cen) < 6 * sig:
                depth += metal * zscale * d * gauss(lam, cen, sig)
        f *= max(0.05, 1.0 - depth)
        out.append(max(1.0e-30, f * L5500[age] * (0.85 if z < 0.01 else 1.0)))
    return out


def main():
    ap = argparse.ArgumentParser(description="Writes the toy example base.")
    here = os.path.dirname(os.path.abspath(__file__))
    ap.add_argument("--out", default=os.path.join(here, "..", "examples", "base"))
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)

    rng = random.Random(20240101)
    forest = [(rng.uniform(3000.0, 9800.0), rng.uniform(1.0, 2.0), rng.uniform(0.01, 0.06))
              for _ in range(400)]
    forest.sort()
    grid = wavelengths()

    rows = []
    for metal_row in METALS:
        for age_row in AGES:
            name = "toy_ssp_%s_%s.spec" % (metal_row[1], age_row[1])
            flux = spectrum(age_row, metal_row, grid, forest)
            with open(os.path.join(args.out, name), "w", newline="\n") as fh:
                fh.write("# TOY spectrum for trying VESK only - not a stellar population model\n")
                fh.write("# Written by tools/example_base.py\n")
                fh.write("# Age (yr) = %.3e   Z = %.4f\n" % (age_row[0], metal_row[0]))
                fh.write("# Lambda(A)   L_lambda (L_sun/A per M_sun)\n")
                for lam, f in zip(grid, flux):
                    fh.write("%10.1f  %.4E\n" % (lam, f))
            rows.append((name, age_row[0], metal_row[0], "toy_%s_%s" % (age_row[1], metal_row[1]),
                         age_row[2]))

    with open(os.path.join(args.out, "Base.TOY.N"), "w", newline="\n") as fh:
        fh.write("%d\n" % len(rows))
        for name, age, z, code, mst in rows:
            fh.write("%-28s %12.5e  %8.5f  %-16s %7.4f  0  0.0000\n" % (name, age, z, code, mst))
        fh.write("#\n# TOY example base for trying VESK: %d synthetic spectra, 5 ages x 2 Z.\n"
                 % len(rows))
        fh.write("# Columns: file, age [yr], Z, code, stellar-mass fraction, extinction index, alpha.\n")
        fh.write("# Not a stellar population model: do not use for science.\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
