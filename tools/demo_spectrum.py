#!/usr/bin/env python3
"""Generates the demonstration spectrum "0267.51608.173.7xt" of the demo tool.

The 6001 records (3200..9200 A in 1 A steps, columns wavelength, flux, error,
flag) describe a de-redshifted star-forming galaxy in units of 1e-17.  A few
records are fixed texts; the rest are built here from a smooth continuum with
stellar absorption features, the emission lines of an H II-region spectrum and
truncated Gaussian noise, with the continuum and error levels scaled so that
their window medians take the published values.  Every value is single
precision and written in its shortest round-trip form (9 significant digits
near the ends of the observed stretch), and the records are checked against
the layout rules before anything is written.

The output is deterministic: the same script always gives the same bytes.

Usage:
  tools/demo_spectrum.py                 write src/demo/demo_spectrum_data.cpp
  tools/demo_spectrum.py --cpp FILE      write the C++ table to FILE ("-": stdout)
  tools/demo_spectrum.py --txt FILE      write the spectrum itself to FILE
  tools/demo_spectrum.py --check         build and check only
"""

import argparse
import math
import os
import random
import struct
import sys
from decimal import Decimal

FIRST, LAST = 3200, 9200          # wavelengths of the file
DATA_LO, DATA_HI = 3504, 8517     # observed stretch (data records)
RECORD_LEN = 33                   # length of a data record
EMPTY_LEN = 16
FILE_BYTES = 187255

# ---------------------------------------------------------------------------
# Flags

FLAG_RUNS = {
    1: [(3720, 3734), (4855, 4867), (5000, 5014), (6536, 6591), (6705, 6718), (6725, 6738)],
    4: [(6719, 6724)],
    10: [(5148, 5149), (5154, 5154), (5157, 5159), (6687, 6695), (6757, 6760), (6780, 6784),
         (7124, 7133), (7157, 7162), (7198, 7202), (7223, 7229), (7253, 7259), (7287, 7291),
         (7308, 7312), (7356, 7360), (7381, 7387), (7649, 7652), (7663, 7669), (7706, 7717),
         (7756, 7762), (7786, 7790), (7818, 7825), (7962, 7979), (7991, 8009), (8091, 8101),
         (8106, 8113), (8151, 8158), (8161, 8165), (8206, 8212), (8223, 8227), (8236, 8245),
         (8272, 8279), (8314, 8319)],
    12: [(3504, 3504), (8490, 8517)],
    17: [(5150, 5153), (5155, 5156)],
    99: [(3200, 3503), (8518, 9200)],
}


def flag_of(lam):
    for flag, runs in FLAG_RUNS.items():
        for lo, hi in runs:
            if lo <= lam <= hi:
                return flag
    return 0


# ---------------------------------------------------------------------------
# Fixed records and values

FIXED_TEXT = {
    3504: "3504.  2.98422050  0.000000000 12",
    3505: "3505.  3.74631476  4.957417960 0 ",
    3728: "3728.  39.1031532  3.22582126 1  ",
    4861: "4861.  31.1751862  1.61435461 1  ",
    5007: "5007.  25.7421246  1.52029634 1  ",
    5150: "5150.  24.0138855  4.19436169 17 ",
    5152: "5152. -21.064209  23.9539032 17  ",
    5674: "5674.  22.5937939  0.0767248943 0",
    5675: "5675.  22.5897598  0. 0          ",
    5697: "5697.  22.5014  0. 0             ",
    6209: "6209.  20.5321407  0. 0          ",
    6210: "6210.  20.5284119  0.0166017264 0",
    6563: "6563.  74.5453796  1.9818424 1   ",
    6716: "6716.  29.554987  1.33284736 1   ",
    6719: "6719.  23.3585873  1.33765256 4  ",
    6730: "6730.  25.7480755  1.53621042 1  ",
    7162: "7162.  15.0212927  1.91689897 10 ",
    7164: "7164.  16.5725498  1.37530267 0  ",
    8490: "8490.  16.4335308  1.790257690 12",
    8491: "8491.  16.4336567  0.689883232 12",
    8492: "8492.  16.4337807  0.000000000 12",
    8517: "8517.  16.4368076  0.000000000 12",
}

# Values fixed without a whole record: fluxes and errors.
FIXED_FLUX = {5628: 28.0430832, 6211: 20.5246849}
FIXED_ERR = {5672: 14.2535553}
# ... and written with exactly these digits.
FLUX_TEXT = {5628: "28.0430832", 6211: "20.5246849"}
ERR_TEXT = {5672: "14.2535553"}

# Continuum and error medians over the flag-0 records with a positive error.
WINDOWS = [  # (lo, hi, flux median, error median)
    (3505, 3600, 14.03, 3.84), (3700, 3800, 14.71, 2.56), (4000, 4100, 19.61, 1.98),
    (4400, 4500, 19.29, 1.58), (5000, 5100, 19.52, 1.43), (5500, 5600, 19.61, 2.23),
    (6300, 6400, 19.30, 1.10), (6800, 6900, 18.68, 1.08), (7500, 7600, 18.09, 1.33),
    (8000, 8100, 17.08, 1.79), (8400, 8489, 15.62, 2.22),
]
SKY_RANGE = (7100, 8320)          # error medians of flag 10 against flag 0
SKY_MED_FLAG10, SKY_MED_FLAG0 = 2.75, 1.48

# Emission peaks: run -> peak wavelength.
PEAKS = {(3720, 3734): 3728, (4855, 4867): 4861, (5000, 5014): 5007,
         (6536, 6591): 6563, (6705, 6718): 6716, (6725, 6738): 6730}

NINE_DIGIT = [(3504, 3611), (8451, 8517)]   # 9 significant digits, 9-decimal errors


def in_nine(lam):
    return any(lo <= lam <= hi for lo, hi in NINE_DIGIT)


# ---------------------------------------------------------------------------
# Single-precision helpers


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def ulp_step(x, n):
    """The float32 n steps away from x (x > 0)."""
    bits = struct.unpack("<I", struct.pack("<f", f32(x)))[0] + n
    return struct.unpack("<f", struct.pack("<I", bits))[0]


def positional(s):
    text = format(Decimal(s), "f")
    return text if "." in text else text + "."


def shortest(x):
    """Shortest positional decimal that reads back as the float32 x."""
    x = f32(x)
    for p in range(1, 10):
        s = "%.*g" % (p, x)
        if f32(float(s)) == x:
            return positional(s)
    raise AssertionError(x)


def nine_sig(x):
    """x with exactly 9 significant digits (1 <= |x| < 100)."""
    x = f32(x)
    return "%.7f" % x if abs(x) >= 10 else "%.8f" % x


def nine_dec(e):
    """An error with 9 significant digits padded to exactly 9 decimals."""
    e = f32(e)
    if e == 0:
        return "0.000000000"
    if e >= 10:
        return "%.7f" % e + "00"
    if e >= 1:
        return "%.8f" % e + "0"
    return "%.9f" % e


def decimals(text):
    return len(text) - text.index(".") - 1


# ---------------------------------------------------------------------------
# Spectrum model

def pchip(xs, ys):
    """Monotone cubic (Fritsch-Carlson) interpolant through the points."""
    n = len(xs)
    h = [xs[i + 1] - xs[i] for i in range(n - 1)]
    d = [(ys[i + 1] - ys[i]) / h[i] for i in range(n - 1)]
    m = [0.0] * n
    m[0], m[-1] = d[0], d[-1]
    for i in range(1, n - 1):
        if d[i - 1] * d[i] <= 0:
            m[i] = 0.0
        else:
            w1, w2 = 2 * h[i] + h[i - 1], h[i] + 2 * h[i - 1]
            m[i] = (w1 + w2) / (w1 / d[i - 1] + w2 / d[i])

    def f(x):
        if x <= xs[0]:
            return ys[0] + m[0] * (x - xs[0])
        if x >= xs[-1]:
            return ys[-1] + m[-1] * (x - xs[-1])
        i = 0
        while xs[i + 1] < x:
            i += 1
        t = (x - xs[i]) / h[i]
        t2, t3 = t * t, t * t * t
        return ((2 * t3 - 3 * t2 + 1) * ys[i] + (t3 - 2 * t2 + t) * h[i] * m[i]
                + (-2 * t3 + 3 * t2) * ys[i + 1] + (t3 - t2) * h[i] * m[i + 1])
    return f


def gauss(x, c, s):
    return math.exp(-0.5 * ((x - c) / s) ** 2)


CONT_KNOTS = [(3505, 14.1), (3552, 14.0), (3750, 14.6), (3850, 15.6), (3950, 18.2),
              (4050, 19.6), (4450, 19.3), (5050, 19.5), (5550, 19.6), (6350, 19.3),
              (6850, 18.7), (7550, 18.1), (8050, 17.1), (8445, 15.6), (8517, 15.9)]
ERR_KNOTS = [(3505, 4.1), (3552, 3.84), (3750, 2.56), (4050, 1.98), (4450, 1.58),
             (5050, 1.43), (5400, 1.8), (5530, 2.1), (5560, 2.2), (6250, 1.15), (6350, 1.10),
             (6850, 1.08), (7550, 1.33), (8050, 1.79), (8445, 2.22), (8517, 2.3)]

# Stellar absorption: centre, width (sigma), fractional depth.
ABSORPTION = [(3798, 3, 0.08), (3835, 3, 0.10), (3889, 3.5, 0.12), (3933.7, 3, 0.22),
              (3968.5, 3.5, 0.20), (4101.7, 6, 0.10), (4226.7, 3, 0.05), (4304, 7, 0.07),
              (4340.5, 6, 0.09), (4383.5, 4, 0.04), (4861.3, 6, 0.07), (5167, 4, 0.05),
              (5173, 4, 0.06), (5184, 4, 0.06), (5270, 5, 0.04), (5335, 5, 0.03),
              (6562.8, 6, 0.05), (7600, 8, 0.01)]

# Weaker emission lines outside the flagged runs: centre, amplitude (1e-17/A).
WEAK_LINES = [(3868.8, 3.0), (3889.0, 1.3), (3967.5, 1.0), (4101.7, 2.2), (4340.5, 4.6),
              (4363.2, 0.4), (4471.5, 0.7), (4685.7, 0.2), (4958.9, 2.0), (5200.3, 0.3),
              (6300.3, 1.2), (6312.1, 0.5), (6363.8, 0.4), (6678.2, 0.9), (7065.3, 0.5),
              (7135.8, 1.5), (7319.9, 0.7), (7330.2, 0.6), (7751.1, 0.4)]
LINE_SIGMA = 1.9

# Strong lines, grouped by their flag-1 run: centre, relative amplitude.
STRONG = {
    (3720, 3734): [(3726.0, 1.0), (3728.8, 1.3)],
    (4855, 4867): [(4861.3, 1.0)],
    (5000, 5014): [(5006.8, 1.0)],
    (6536, 6591): [(6562.8, 1.0), (6548.1, 0.11), (6583.3, 0.33)],
}
SII = [(6716.1, 1.0), (6730.1, 1.0)]   # amplitudes solved for both peaks
SMOOTH_START, SMOOTH_END = 5674, 6211


class Noise:
    def __init__(self, seed):
        self.rng = random.Random(seed)

    def normal(self, cut):
        """A standard normal value truncated to |z| <= cut (Box-Muller)."""
        while True:
            u1 = self.rng.random()
            u2 = self.rng.random()
            if u1 <= 0.0:
                continue
            z = math.sqrt(-2.0 * math.log(u1)) * math.cos(2.0 * math.pi * u2)
            if abs(z) <= cut:
                return z


def smooth_fall():
    """Fluxes of 5674..6211: a smooth fall through the fixed values."""
    anchors = {5674: 22.5937939, 5675: 22.5897598, 5697: 22.5014, 6209: 20.5321407,
               6210: 20.5284119, 6211: 20.5246849}
    out = dict(anchors)
    a, b = 5675, 5697
    for lam in range(a + 1, b):
        out[lam] = anchors[a] + (anchors[b] - anchors[a]) * (lam - a) / (b - a)
    # 5697..6209: the step shrinks linearly from that of 5675..5697.
    s0 = (anchors[5675] - anchors[5697]) / (5697 - 5675)
    n = 6209 - 5697
    total = anchors[5697] - anchors[6209]
    s1 = 2 * total / n - s0
    v = anchors[5697]
    for k in range(1, n):
        v -= s0 + (s1 - s0) * (k - 0.5) / n
        out[5697 + k] = v
    return out


def window_factor(lam, factors):
    """Piecewise factor: constant in each window, log-linear between them."""
    if lam <= WINDOWS[0][1]:
        return factors[0]
    for i in range(len(WINDOWS) - 1):
        lo, hi = WINDOWS[i][1], WINDOWS[i + 1][0]
        if lam < WINDOWS[i + 1][0]:
            if lam <= lo:
                return factors[i]
            t = (lam - lo) / (hi - lo)
            return math.exp((1 - t) * math.log(factors[i]) + t * math.log(factors[i + 1]))
        if lam <= WINDOWS[i + 1][1]:
            return factors[i + 1]
    return factors[-1]


def median(vals):
    v = sorted(vals)
    n = len(v)
    return v[n // 2] if n % 2 else 0.5 * (v[n // 2 - 1] + v[n // 2])


def build():
    noise = Noise(26751608)
    cont_f = pchip(*zip(*CONT_KNOTS))
    err_f = pchip(*zip(*ERR_KNOTS))
    fall = smooth_fall()
    lams = list(range(DATA_LO, DATA_HI + 1))
    flags = {lam: flag_of(lam) for lam in lams}

    base, err = {}, {}
    for lam in lams:
        c = cont_f(lam)
        for cen, s, depth in ABSORPTION:
            c *= 1.0 - depth * gauss(lam, cen, s)
        # Join the smooth stretch of 5674..6211 on either side.
        if 5600 <= lam < SMOOTH_START:
            t = (lam - 5600) / (SMOOTH_START - 5600)
            w = t * t * (3 - 2 * t)
            c += w * (fall[SMOOTH_START] - cont_f(SMOOTH_START))
        if SMOOTH_END < lam < 6290:
            t = (lam - SMOOTH_END) / (6290 - SMOOTH_END)
            w = 1 - t * t * (3 - 2 * t)
            c += w * (fall[SMOOTH_END] - cont_f(SMOOTH_END))
        for cen, amp in WEAK_LINES:
            c += amp * gauss(lam, cen, LINE_SIGMA)

        e = err_f(lam)
        if 5560 < lam <= 5673:       # rising errors before the smooth stretch
            e = 2.2 * math.exp(math.log(14.2535553 / 2.2) * (lam - 5560) / (5672 - 5560))
        e *= 1.0 + 0.04 * noise.normal(2.5)
        flag = flags[lam]
        if flag == 10:
            e *= 1.9 + 0.15 * noise.normal(2.0)
        sig = min(e, 3.0) * (0.4 if flag in (1, 4) else 0.8)
        base[lam] = c + sig * noise.normal(2.0)
        err[lam] = e

    # The bad stretch 5148..5159 (flags 10 and 17).
    bad = {5148: (19.1, 3.1), 5149: (18.2, 3.6), 5151: (12.3, 8.7), 5153: (35.8, 21.3),
           5154: (27.5, 16.8), 5155: (14.2, 9.5), 5156: (16.9, 5.2), 5157: (20.4, 3.4),
           5158: (18.9, 2.9), 5159: (19.6, 2.6)}

    fixed_rec = set(FIXED_TEXT)
    smooth = set(range(SMOOTH_START, SMOOTH_END + 1))
    ramp = set(range(8490, DATA_HI + 1))
    free = [lam for lam in lams if lam not in fixed_rec and lam not in smooth
            and lam not in ramp and lam not in bad and lam != DATA_LO]

    def stat_set(lam):
        return flags[lam] == 0 and lam not in range(5675, 6210)

    # Scale the continuum and the errors to the window medians.
    ffac = [1.0] * len(WINDOWS)
    efac = [1.0] * len(WINDOWS)
    for _ in range(60):
        flux_now, err_now = current_values(base, err, free, ffac, efac)
        done = True
        for i, (lo, hi, fmed, emed) in enumerate(WINDOWS):
            sel = [lam for lam in range(lo, hi + 1) if stat_set(lam)]
            mf = median([flux_now[lam] for lam in sel])
            me = median([err_now[lam] for lam in sel])
            if abs(mf - fmed) > 2e-4 or abs(me - emed) > 2e-4:
                done = False
            ffac[i] *= fmed / mf
            efac[i] *= emed / me
        if done:
            break
    flux, errv = current_values(base, err, free, ffac, efac)

    # Errors between the sky windows: flag 0 to its median, flag 10 to its own.
    lo, hi = SKY_RANGE
    gap = [lam for lam in range(lo, hi + 1) if flags[lam] == 0 and lam in errv
           and not any(w[0] <= lam <= w[1] for w in WINDOWS)]
    bump = {}
    for lam in gap:
        edges = [w for w in WINDOWS if w[0] <= hi and w[1] >= lo]
        d = min([abs(lam - w[0]) for w in edges] + [abs(lam - w[1]) for w in edges]
                + [lam - lo, hi - lam])
        bump[lam] = min(1.0, d / 30.0)
    sky0 = [lam for lam in range(lo, hi + 1) if flags[lam] == 0]
    k_lo, k_hi = -0.5, 1.0
    base_err = {lam: errv[lam] for lam in gap}
    for _ in range(100):
        k = 0.5 * (k_lo + k_hi)
        for lam in gap:
            errv[lam] = f32(base_err[lam] * (1.0 + k * bump[lam]))
        m = median([errv[lam] for lam in sky0])
        if abs(m - SKY_MED_FLAG0) < 1e-5:
            break
        if m < SKY_MED_FLAG0:
            k_lo = k
        else:
            k_hi = k
    sky10 = [lam for lam in range(lo, hi + 1) if flags[lam] == 10 and lam != 7162]
    target = SKY_MED_FLAG10
    for _ in range(60):
        vals = [errv[lam] for lam in sky10] + [1.91689897]
        m = median(vals)
        if abs(m - target) < 1e-5:
            break
        for lam in sky10:
            errv[lam] = f32(errv[lam] * target / m)

    # Strong emission lines on the flag-1 runs.
    cont = dict(flux)
    for run, lines in STRONG.items():
        p = PEAKS[run]
        peak = float(FIXED_TEXT[p].split()[1])
        shape = lambda lam: sum(r * gauss(lam, c, LINE_SIGMA) for c, r in lines)
        amp = (peak - base[p] * window_factor(p, ffac)) / shape(p)
        for lam in range(run[0], run[1] + 1):
            if lam != p:
                flux[lam] = f32(cont[lam] + amp * shape(lam))
    # [S II]: both amplitudes from both peaks.
    p1, p2 = 6716, 6730
    v1, v2 = float(FIXED_TEXT[p1].split()[1]), float(FIXED_TEXT[p2].split()[1])
    a11, a12 = gauss(p1, SII[0][0], LINE_SIGMA), gauss(p1, SII[1][0], LINE_SIGMA)
    a21, a22 = gauss(p2, SII[0][0], LINE_SIGMA), gauss(p2, SII[1][0], LINE_SIGMA)
    r1 = v1 - base[p1] * window_factor(p1, ffac)
    r2 = v2 - base[p2] * window_factor(p2, ffac)
    det = a11 * a22 - a12 * a21
    A1, A2 = (r1 * a22 - r2 * a12) / det, (a11 * r2 - a21 * r1) / det
    for lam in range(6705, 6739):
        if lam not in (p1, p2, 6719):
            flux[lam] = f32(cont[lam] + A1 * gauss(lam, SII[0][0], LINE_SIGMA)
                            + A2 * gauss(lam, SII[1][0], LINE_SIGMA))
    # Each run's peak is its largest flux; [N II] 6583 is a local peak.
    for run, p in PEAKS.items():
        peak = float(FIXED_TEXT[p].split()[1])
        for lam in range(run[0], run[1] + 1):
            if lam != p and lam in flux and flux[lam] > peak - 0.2:
                flux[lam] = f32(peak - 0.2 - 0.05 * abs(lam - p))
    for lam in (6582, 6584):
        if flux[lam] > flux[6583] - 0.3:
            flux[lam] = f32(flux[6583] - 0.3)
    # Photon noise of the lines raises their errors.
    for lo, hi in FLAG_RUNS[1] + FLAG_RUNS[4]:
        for lam in range(lo, hi + 1):
            if lam not in FIXED_TEXT:
                c = cont[lam]
                errv[lam] = f32(errv[lam] * math.sqrt(1.0 + 0.35 * max(0.0, flux[lam] - c) / c))

    # Flag-0 fluxes stay inside the extremes of 3505 and 5628.
    for lam in free:
        if flags[lam] == 0:
            flux[lam] = f32(min(max(flux[lam], 3.9), 27.9))

    for lam, (fv, ev) in bad.items():
        flux[lam] = f32(fv * (1.0 + 0.01 * noise.normal(2.0)))
        errv[lam] = f32(ev * (1.0 + 0.01 * noise.normal(2.0)))
    for lam, v in FIXED_FLUX.items():
        flux[lam] = f32(v)
    for lam, v in FIXED_ERR.items():
        errv[lam] = f32(v)
    # The rise of the errors into the smooth stretch peaks at 5672.
    for lam in range(5601, 5674):
        if lam != 5672:
            e = 2.2 * math.exp(math.log(14.2535553 / 2.2) * (lam - 5560) / (5672 - 5560))
            errv[lam] = f32(min(e * (1.0 + 0.04 * noise.normal(2.5)), 0.97 * 14.2535553))
    for lam in range(SMOOTH_START, SMOOTH_END + 1):
        flux[lam] = f32(fall[lam])
        if 5675 <= lam <= 6209:
            errv[lam] = 0.0
    errv[SMOOTH_END] = errv.get(SMOOTH_END, 1.1)
    # The straight rise of 8492..8517.
    r0, r1 = 16.4337807, 16.4368076
    for lam in range(8492, DATA_HI + 1):
        flux[lam] = f32(r0 + (r1 - r0) * (lam - 8492) / (DATA_HI - 8492))
        errv[lam] = 0.0

    records = []
    for lam in range(FIRST, LAST + 1):
        if lam < DATA_LO or lam > DATA_HI:
            records.append("%d.  0.  0. 99" % lam)
        elif lam in FIXED_TEXT:
            records.append(FIXED_TEXT[lam])
        else:
            records.append(make_record(lam, flux[lam], errv[lam], flags[lam],
                                       FLUX_TEXT.get(lam), ERR_TEXT.get(lam)))
    return records


def current_values(base, err, free, ffac, efac):
    flux, errv = {}, {}
    for lam in base:
        flux[lam] = f32(base[lam] * window_factor(lam, ffac))
        errv[lam] = f32(err[lam] * window_factor(lam, efac))
    # Fixed records take part in the medians with their own values.
    for lam, text in FIXED_TEXT.items():
        if DATA_LO <= lam <= DATA_HI:
            _, fv, ev, _ = text.split()
            flux[lam], errv[lam] = f32(float(fv)), f32(float(ev))
    for lam, v in FIXED_FLUX.items():
        flux[lam] = f32(v)
    for lam, v in FIXED_ERR.items():
        errv[lam] = f32(v)
    return flux, errv


def record_text(lam, ftxt, etxt, flag):
    sign_gap = " " if ftxt.startswith("-") else "  "
    body = "%d.%s%s  %s %d" % (lam, sign_gap, ftxt, etxt, flag)
    return body


def make_record(lam, flux, err, flag, flux_text=None, err_text=None):
    """Formats one data record, moving flux and error by a few single-precision
    steps when needed to keep the digit and blank rules."""
    nine = in_nine(lam)
    for k in range(0, 400):
        step = (k + 1) // 2 * (1 if k % 2 else -1)
        fv = ulp_step(flux, step)
        ev = ulp_step(err, step) if err > 0 else 0.0
        if nine:
            ftxt = nine_sig(fv)
            etxt = nine_dec(ev)
        else:
            ftxt = shortest(fv)
            etxt = "0." if ev == 0 else shortest(ev)
        ftxt = flux_text or ftxt
        etxt = err_text or etxt
        body = record_text(lam, ftxt, etxt, flag)
        trailing = RECORD_LEN - len(body)
        if ev == 0 and not nine:
            ok = trailing in (10, 11)
        elif flag == 12:
            ok = trailing == 0
        else:
            ok = 1 <= trailing <= 5
        if not nine:
            ok = ok and 4 <= decimals(ftxt) <= 8
            if ev != 0:
                ok = ok and 5 <= decimals(etxt) <= 10
        if ok:
            return body + " " * trailing
    raise AssertionError("no layout for %d" % lam)


# ---------------------------------------------------------------------------
# Checks of every stated property


def check(records):
    errors = []

    def need(cond, what):
        if not cond:
            errors.append(what)

    need(len(records) == 6001, "6001 records")
    text = "".join(r + "\n" for r in records)
    need(len(text.encode()) == FILE_BYTES, "file of %d bytes" % FILE_BYTES)
    need(set(text) <= set(" 0123456789.-\n"), "character set")
    rows = []
    for n, rec in enumerate(records, start=1):
        lam = FIRST + n - 1
        need(rec[:5] == "%d." % lam, "wavelength of line %d" % n)
        parts = rec.split()
        need(len(parts) == 4, "four columns on line %d" % n)
        w, f, e, g = float(parts[0]), float(parts[1]), float(parts[2]), int(parts[3])
        empty = lam < DATA_LO or lam > DATA_HI
        if empty:
            need(rec == "%d.  0.  0. 99" % lam, "empty record %d" % lam)
        else:
            need(len(rec) == RECORD_LEN, "length of %d" % lam)
            need(rec[5] == " " and rec[6] in " -" and rec[7].isdigit(), "flux column of %d" % lam)
            need(rec[6] == "-" or rec[6] == " ", "sign of %d" % lam)
            body = rec.rstrip(" ")
            trailing = len(rec) - len(body)
            need(body == record_text(lam, parts[1], parts[2], g), "blanks of %d" % lam)
            ip = parts[1].lstrip("-").index(".")
            need(1 <= ip <= 2 and parts[2].index(".") in (1, 2), "integer digits of %d" % lam)
            need("e" not in rec.lower() and "+" not in rec, "no exponent in %d" % lam)
            if g == 12 or lam in (5674, 6210):
                need(trailing == 0, "full record %d" % lam)
            elif parts[2] == "0.":
                need(trailing in (10, 11) or (lam == 5697 and trailing == 13),
                     "trailing blanks of %d" % lam)
            else:
                need(1 <= trailing <= 5, "trailing blanks of %d" % lam)
            if in_nine(lam):
                digits = parts[1].replace(".", "").lstrip("-").lstrip("0")
                need(len(digits) == 9, "9 significant flux digits at %d" % lam)
                need(decimals(parts[2]) == 9, "9 error decimals at %d" % lam)
            else:
                digits = parts[1].replace(".", "").lstrip("-").lstrip("0")
                need(len(digits) <= 9, "flux digits at %d" % lam)
                need(4 <= decimals(parts[1]) <= 8, "flux decimals at %d" % lam)
                if parts[2] != "0.":
                    edig = parts[2].replace(".", "").lstrip("0")
                    need(len(edig) <= 9 and 5 <= decimals(parts[2]) <= 10,
                         "error digits at %d" % lam)
        need(g == (99 if empty else flag_of(lam)), "flag of %d" % lam)
        rows.append((w, f, e, g))
    for lam, t in FIXED_TEXT.items():
        need(records[lam - FIRST] == t, "record %d verbatim" % lam)

    data = {int(r[0]): r for r in rows if DATA_LO <= r[0] <= DATA_HI}
    # Flag runs.
    runs = []
    for w, f, e, g in rows:
        if runs and runs[-1][0] == g:
            runs[-1][2] = int(w)
        else:
            runs.append([g, int(w), int(w)])
    need(len(runs) == 81, "81 flag runs (%d)" % len(runs))
    need(sum(1 for r in runs if r[0] == 0) == 36, "36 flag-0 runs")
    counts = {}
    for w, f, e, g in rows:
        counts[g] = counts.get(g, 0) + 1
    need(counts == {0: 4617, 1: 127, 4: 6, 10: 229, 12: 29, 17: 6, 99: 987}, "flag counts")
    # Zero errors and positive errors.
    zero = [w for w, r in data.items() if r[2] == 0]
    need(zero == [3504] + list(range(5675, 6210)) + list(range(8492, 8518)), "zero errors")
    pos = sorted((r[2], w) for w, r in data.items() if r[2] > 0)
    need(pos[0] == (f32(0.0166017264), 6210) or pos[0][1] == 6210, "smallest error at 6210")
    need(pos[1][1] == 5674, "second smallest error at 5674")
    need([w for _, w in pos[-3:]] and set(w for _, w in pos[-3:]) == {5152, 5153, 5154},
         "three largest errors at 5152..5154")
    need(pos[-1] == (23.9539032, 5152), "largest error")
    flag0 = {w: r for w, r in data.items() if r[3] == 0}
    e0max = max(flag0.values(), key=lambda r: r[2])
    need(e0max[0] == 5672 and e0max[2] == 14.2535553, "largest flag-0 error at 5672")
    # Fluxes.
    fl = sorted((r[1], w) for w, r in data.items())
    need(fl[0] == (-21.064209, 5152) and fl[1][0] > 0, "only negative flux at 5152")
    need(fl[-1] == (74.5453796, 6563), "largest flux at 6563")
    f0 = sorted((r[1], w) for w, r in flag0.items())
    need(f0[0] == (3.74631476, 3505), "smallest flag-0 flux")
    need(f0[-1] == (28.0430832, 5628), "largest flag-0 flux")
    # Smooth stretch and straight rise.
    for w in range(SMOOTH_START, SMOOTH_END):
        d = data[w][1] - data[w + 1][1]
        need(0.0036 <= d <= 0.0041, "smooth fall at %d (%.6f)" % (w, d))
    need(abs(data[6211][1] - 20.5246849) < 1e-6, "flux of 6211")
    for w in range(8491, 8517):
        d = data[w + 1][1] - data[w][1]
        need(0.00006 <= d <= 0.00013, "rise at %d" % w)
    # Errors rising into the smooth stretch.
    need(abs(data[5560][2] - 2.2) < 0.3, "error near 2.2 at 5560")
    # Medians.
    for lo, hi, fmed, emed in WINDOWS:
        sel = [r for w, r in flag0.items() if lo <= w <= hi and r[2] > 0]
        mf, me = median([r[1] for r in sel]), median([r[2] for r in sel])
        need(round(mf, 2) == fmed and abs(mf - fmed) < 0.005, "flux median %d-%d: %f" % (lo, hi, mf))
        need(round(me, 2) == emed and abs(me - emed) < 0.005, "error median %d-%d: %f" % (lo, hi, me))
    lo, hi = SKY_RANGE
    m10 = median([r[2] for w, r in data.items() if lo <= w <= hi and r[3] == 10])
    m0 = median([r[2] for w, r in data.items() if lo <= w <= hi and r[3] == 0])
    need(abs(m10 - SKY_MED_FLAG10) < 0.005, "flag-10 error median %f" % m10)
    need(abs(m0 - SKY_MED_FLAG0) < 0.005, "flag-0 error median %f" % m0)
    # Peaks.
    for (lo, hi), p in PEAKS.items():
        best = max(range(lo, hi + 1), key=lambda w: data[w][1])
        need(best == p, "peak of %d-%d at %d" % (lo, hi, best))
        need(sum(1 for w in range(lo, hi + 1) if data[w][1] == data[p][1]) == 1,
             "single peak %d" % p)
    need(data[6583][1] > data[6582][1] and data[6583][1] > data[6584][1], "[N II] peak")
    return errors


def cpp_source(records):
    out = ["// Generated by tools/demo_spectrum.py: the records of the demonstration",
           "// spectrum, one text per line of the file. Do not edit by hand.",
           '#include "demo/demo_spectrum.h"', "",
           "namespace vesk::demo {", "",
           "namespace {", "",
           "const char* const kRecords[kDemoSpectrumRecords] = {"]
    out += ['    "%s",' % r for r in records]
    out += ["};", "", "}  // namespace", "",
            "const char* const* demo_spectrum_records() { return kRecords; }", "",
            "}  // namespace vesk::demo", ""]
    return "\n".join(out)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--cpp", help="C++ table to write ('-': standard output)")
    ap.add_argument("--txt", help="spectrum file to write")
    ap.add_argument("--check", action="store_true", help="build and check only")
    args = ap.parse_args()

    records = build()
    problems = check(records)
    if problems:
        for p in problems[:40]:
            print("demo_spectrum: " + p, file=sys.stderr)
        print("demo_spectrum: %d problems" % len(problems), file=sys.stderr)
        return 1
    if args.check:
        return 0
    if args.txt:
        with open(args.txt, "w", newline="\n") as fh:
            fh.write("".join(r + "\n" for r in records))
    cpp = args.cpp
    if cpp is None and not args.txt:
        cpp = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "demo",
                           "demo_spectrum_data.cpp")
    if cpp == "-":
        sys.stdout.write(cpp_source(records))
    elif cpp:
        with open(cpp, "w", newline="\n") as fh:
            fh.write(cpp_source(records))
    return 0


if __name__ == "__main__":
    sys.exit(main())
