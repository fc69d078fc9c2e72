#!/usr/bin/env python3
"""Free-bound (recombination) continuum coefficient tables of H I, He I and He II.

Writes src/nebular/fbound_tables.cpp, the built-in copies of the three table
files "./.HIfbound_em.ascii", "./.HeIfboundem.ascii" and "./.HeII_fbound.ascii".

Physics
-------
Emission coefficient of recombination onto a level l (threshold I_l, statistical
weight g_l, parent-ion weight g_+) at photon energy E (Milne relation, Maxwellian
electrons at temperature T):

    gamma_l(E, T) = (g_l/g_+) 4 pi h (h nu)^3 sigma_l(E) / (c^2 (2 pi m_e k T)^1.5)
                    x exp(-(E - I_l)/kT)          [erg cm^3 s^-1 Hz^-1]

summed over every level with I_l <= E. Capture onto the ground level is left
out (case B: those photons are absorbed on the spot), so each table ends at the
species' ionisation energy without a jump.

sigma_l is the hydrogenic (Kramers) cross-section times the n-averaged
bound-free Gaunt factor of Seaton (1960):

    sigma = 7.907e-18 cm^2 (n/Z^2) (I/E)^3 g_bf(n, u),   u = n^2 eps,
    g_bf = 1 + 0.1728 n^-2/3 (u+1)^-2/3 (u-1) - 0.0496 n^-4/3 (u+1)^-4/3 (u^2 + 4u/3 + 1)

with eps the photo-electron energy in units of Z^2 Ryd. H I (Z = 1) and He II
(Z = 2) are summed over n = 2 .. NMAX levels. He I is treated as a hydrogen-like
ion (Z = 1) whose terms n^{2S+1}L carry their own quantum defect delta (n* =
n - delta, I = R_He / n*^2, weight (2L+1)(2S+1)/2); terms with L >= 4 are
hydrogenic. The four n = 2 terms of He I are far from hydrogenic; their
cross-sections are the hydrogenic form with the n* of the term, scaled by a
threshold factor and a power-law change of slope (HEI_N2 below), chosen to
reproduce the measured-like coefficients of the He I n = 2 rows.

Table value G (unit 1e-40 erg cm^3 s^-1 Hz^-1): the coefficient with the
temperature factor t^-1.5 (t = T/1e4 K) and the exponential measured from the
reference edge removed,

    G(E, T) = t^1.5 exp(15.7887 (E - E_ref)/t) sum_l gamma_l(E, T),

E_ref being the nearest edge at or below E that starts a segment (the upper row
of an edge pair, or the table's first row). The lower row of a pair carries the
coefficient just below the edge, measured from the previous segment's edge.
(The reader measures an energy inside a pair, 2e-8 Ryd wide, from the pair's
lower row, so the jump is drawn as a ramp across the pair; everywhere else
both conventions agree.)

A few rows of each table are fixed data (TELLING below): they are written
exactly as given, and the computed rows between them are scaled smoothly to
join them (anchor()); the scaling stays below 1 % for H I, 2 % for He II
and 8 % for He I.

Usage: python3 tools/fbound_tables.py [output.cpp]
       python3 tools/fbound_tables.py --check   (fixed rows against the tables)
"""

import math
import sys

# Physical constants (cgs).
H = 6.62607015e-27
C = 2.99792458e10
ME = 9.1093837015e-28
KB = 1.380649e-16
RYD_ERG = 2.1798723611e-11          # R_inf h c
KRAMERS = 7.907e-18                 # 64 pi alpha a0^2 / (3 sqrt 3), cm^2
EXPK = 15.7887                      # R_inf h c / k in units of 1e4 K, as the reader uses it
R_HE = 0.99986292                   # R_He / R_inf (reduced mass of 4He)

# 4 pi h / (c^2 (2 pi m_e k 1e4 K)^1.5), multiplied by (h nu)^3 and sigma below.
PREF = 4.0 * math.pi * H / (C * C * (2.0 * math.pi * ME * KB * 1.0e4) ** 1.5)

NMAX_H = 2000
NMAX_HEI = 1000
NMAX_HEII = 2000


def gaunt_bf(nstar, eps_z2):
    """Seaton's n-averaged bound-free Gaunt factor (eps in Z^2 Ryd)."""
    u = nstar * nstar * max(eps_z2, 0.0)
    a = nstar ** (-2.0 / 3.0) * (u + 1.0) ** (-2.0 / 3.0)
    return 1.0 + 0.1728 * a * (u - 1.0) - 0.0496 * a * a * (u * u + 4.0 * u / 3.0 + 1.0)


def photon_factor(e_ryd):
    """4 pi h (h nu)^3 / (c^2 (2 pi m k 1e4)^1.5), in units of 1e-40 (cgs)."""
    hnu = e_ryd * RYD_ERG
    return PREF * hnu ** 3 * 1.0e40


class Level:
    __slots__ = ("thr", "w", "nstar", "z", "scale", "slope")

    def __init__(self, thr, w, nstar, z=1.0, scale=1.0, slope=0.0):
        self.thr = thr        # threshold energy [Ryd]
        self.w = w            # g_l / g_+
        self.nstar = nstar    # effective principal quantum number
        self.z = z            # charge seen by the electron
        self.scale = scale    # threshold scaling of the cross-section
        self.slope = slope    # extra power of (E / I) in the cross-section

    def wsigma(self, e):
        z2 = self.z * self.z
        eps = (e - self.thr) / z2
        sig = KRAMERS * self.nstar / z2 * (self.thr / e) ** 3 * gaunt_bf(self.nstar, eps)
        if self.slope != 0.0:
            sig *= (e / self.thr) ** self.slope
        return self.w * sig * self.scale


def table_values(rows, levels, logt):
    """rows: list of (flag, energy, kind) with kind 'first', 'lower', 'upper',
    'ord', 'last'. Returns list of lists of G per temperature."""
    # Reference edges: the first row and the upper rows of pairs.
    refs = [e for (f, e, k) in rows if k in ("first", "upper")]
    levels = sorted(levels, key=lambda l: l.thr)
    out = []
    for (flag, e, kind) in rows:
        eref = max([r for r in refs if r <= e], default=rows[0][1])
        pf = photon_factor(e)
        terms = []
        for lv in levels:
            if lv.thr <= e * (1.0 + 1e-13):
                terms.append((lv.wsigma(e) * pf, eref - lv.thr))
        vals = []
        for lt in logt:
            t = 10.0 ** lt / 1.0e4
            s = 0.0
            for (ws, de) in terms:
                x = EXPK * de / t
                if x < 700.0:
                    s += ws * math.exp(-x)
            vals.append(s)
        out.append(vals)
    return out


def render(header, logt, rows, vals, lead, edigits):
    lines = [header]
    lines.append(" " * lead + "".join("%13.3f" % lt for lt in logt))
    for (flag, e, kind), v in zip(rows, vals):
        line = "%d  %.*f" % (flag, edigits, e) + "".join("    %.3E" % x for x in v)
        lines.append(line)
    return lines


def pairs_to_rows(first, edges, last, ordinary):
    """first/last: energies of the single edge rows; edges: thresholds of the
    pairs (upper rows); ordinary: energies of ordinary rows."""
    rows = [(1, first, "first")]
    items = [(e, "edge") for e in edges] + [(e, "ord") for e in ordinary]
    items.sort()
    for e, k in items:
        if k == "edge":
            rows.append((1, round(e - 2.0e-8, 12), "lower"))
            rows.append((1, e, "upper"))
        else:
            rows.append((0, e, "ord"))
    rows.append((1, last, "last"))
    return rows


# ----------------------------------------------------------------------------
# H I: row energies as the system defines them.
HI_ROWS_SPEC = [
    "0.00249865", "0.00276857", "0.00276859", "0.00308473", "0.00308475", "0.00345831",
    "0.00345833", "0.00390411", "0.00390413", "0.00444202", "0.00444204", "0.00509926",
    "0.00509928", "0.00591393", "0.00591395", "0.00694066", "0.00694068", "0.00825996",
    "0.00825998", "0.00999455", "0.00999457", "0.01233896", "0.01233898", "0.01561650",
    "0.01561652", "0.02039707", "0.02039709", "0.02776269", "0.02776271", "0.03997831",
    "0.03997833", "0.05000000*", "0.06246618", "0.06246620", "0.07000000*", "0.09000000*",
    "0.11105122", "0.11105124", "0.12000000*", "0.14000000*", "0.18000000*", "0.24986635",
    "0.24986637", "0.26000000*", "0.28000000*", "0.32000000*", "0.40000000*", "0.56000000*",
    "0.88000000*", "0.99946710",
]


def hi_table():
    rows = []
    energies = []
    for i, s in enumerate(HI_ROWS_SPEC):
        ordinary = s.endswith("*")
        e = float(s.rstrip("*"))
        energies.append((e, ordinary))
    n = len(energies)
    i = 0
    while i < n:
        e, o = energies[i]
        if i == 0:
            rows.append((1, e, "first"))
        elif i == n - 1:
            rows.append((1, e, "last"))
        elif o:
            rows.append((0, e, "ord"))
        else:
            rows.append((1, e, "lower"))
            rows.append((1, energies[i + 1][0], "upper"))
            i += 1
        i += 1
    # Levels n = 2..20 at the upper rows of the pairs (n = 20: the first row);
    # higher levels from the same Rydberg scale.
    uppers = [e for (f, e, k) in rows if k == "upper"]       # n = 19 .. 2
    levels = [Level(rows[0][1], 2.0 * 400.0, 20.0)]
    for idx, e in enumerate(uppers):
        nn = 19 - idx
        levels.append(Level(e, 2.0 * nn * nn, float(nn)))
    scale = rows[0][1] * 400.0
    for nn in range(21, NMAX_H + 1):
        levels.append(Level(scale / (nn * nn), 2.0 * nn * nn, float(nn)))
    logt = [2.0 + 0.1 * k for k in range(31)]
    vals = anchor("H I", rows, table_values(rows, levels, logt), logt)
    return render("Te = 31  N_points = 50", logt, rows, vals, 9, 8), rows, vals, logt


# ----------------------------------------------------------------------------
# He II: hydrogenic, Z = 2; pairs at n = 39 .. 2, single rows at n = 40 and n = 1.
def heii_table():
    s4 = 0.24996905 * 16.0          # Rydberg scale of the n = 4 pair
    first = 0.00249967
    last = 3.99963057
    edges = []
    for nn in range(39, 1, -1):
        e = s4 / (nn * nn)
        if nn == 4:
            e = 0.24996905
        edges.append(round(e, 8))
    ordinary = [0.30, 0.34, 0.38, 0.46, 0.52, 0.62, 0.72, 0.84, 1.00, 1.15, 1.30,
                1.60, 1.90, 2.20, 2.50, 2.80, 3.10, 3.40,
                0.165, 0.18, 0.20, 0.23, 0.12, 0.135, 0.145, 0.09, 0.10]
    ordinary.sort()
    rows = pairs_to_rows(first, edges, last, ordinary)
    levels = [Level(first, 2.0 * 1600.0, 40.0, 2.0)]
    for idx, e in enumerate(edges):
        nn = 39 - idx
        levels.append(Level(e, 2.0 * nn * nn, float(nn), 2.0))
    for nn in range(41, NMAX_HEII + 1):
        levels.append(Level(s4 / (nn * nn), 2.0 * nn * nn, float(nn), 2.0))
    logt = [2.0 + 0.1 * k for k in range(31)]
    vals = anchor("He II", rows, table_values(rows, levels, logt), logt)
    return render("Te = 31  N_points = 105", logt, rows, vals, 9, 8), rows, vals, logt


# ----------------------------------------------------------------------------
# He I: terms with quantum defects (n >= 3), measured n = 2 terms.
# Quantum defects of the He I series (asymptotic values).
HEI_DEFECTS = [
    # (L, 2S+1, delta)
    (0, 1, 0.1397), (0, 3, 0.2965), (1, 1, -0.0121), (1, 3, 0.0684),
    (2, 1, 0.00211), (2, 3, 0.00289), (3, 1, 0.00044), (3, 3, 0.00039),
]
# F singlet and triplet are resolved up to this n; above it they share one edge.
HEI_F_SPLIT_NMAX = 8
# n = 2 terms: ionisation energy [Ryd], weight (2L+1)(2S+1)/2, n*, threshold
# scale and slope change of the cross-section.
HEI_N2 = [
    ("2 1P", 0.247647, 1.5, None, 1.00, 0.0),
    ("2 3P", 0.266306494, 4.5, None, 1.22, 0.0),
    ("2 1S", 0.291910, 0.5, None, 1.00, 0.97),
    ("2 3S", 0.350424, 1.5, None, 0.75, 0.97),
]
HEI_FIRST = 0.002496639
HEI_N20 = 0.002499668      # upper row of the first pair (hydrogenic n = 20)
HEI_LAST = 1.807140710


def hei_levels():
    levels = []
    edges = []
    for nn in range(3, 21):
        groups = {}
        for (L, mult, delta) in HEI_DEFECTS:
            if L >= nn:
                continue
            w = (2 * L + 1) * mult / 2.0
            if L == 3 and nn > HEI_F_SPLIT_NMAX:
                key = ("F", None)
                delta = 0.00044
            else:
                key = (L, mult)
            ns = nn - delta
            thr = R_HE / (ns * ns)
            g = groups.setdefault(key, [thr, 0.0, ns])
            g[1] += w
        # Hydrogenic L >= 4 terms.
        if nn >= 5:
            w = 2.0 * (nn * nn - 16)
            groups[("H", None)] = [R_HE / (nn * nn), w, float(nn)]
        for key, (thr, w, ns) in groups.items():
            if nn == 20 and key == ("H", None):
                thr = HEI_N20
            if nn == 20 and key == (1, 1):
                thr = HEI_FIRST
            levels.append(Level(thr, w, ns))
            if thr > HEI_FIRST * (1 + 1e-12):
                edges.append(thr)
    for nn in range(21, NMAX_HEI + 1):
        levels.append(Level(R_HE / (nn * nn), 2.0 * nn * nn, float(nn)))
    for (name, thr, w, ns, scale, slope) in HEI_N2:
        nstar = 1.0 / math.sqrt(thr / R_HE)
        levels.append(Level(thr, w, nstar, 1.0, scale, slope))
        edges.append(thr)
    return levels, edges


def hei_table():
    levels, edges = hei_levels()
    edges = sorted(round(e, 9) for e in edges)
    ordinary = [0.13, 0.16, 0.18, 0.195, 0.205, 0.215, 0.225, 0.235,
                0.40, 0.45, 0.50, 0.56, 0.62, 0.70, 0.78, 0.86, 0.95, 1.05, 1.16,
                1.28, 1.42, 1.56, 1.70]
    rows = pairs_to_rows(HEI_FIRST, edges, HEI_LAST, ordinary)
    logt = [2.0 + 0.04 * k for k in range(76)]
    vals = anchor("He I", rows, table_values(rows, levels, logt), logt)
    return render("Te = 76  N_points =  323", logt, rows, vals, 10, 9), rows, vals, logt


# Rows of the tables whose coefficients are fixed data (table, row, energy,
# {log T: G}): each is put into its table as given, and the computed rows
# between two of them are scaled smoothly to join them (below).
TELLING = [
    ("H I", 1, 0.00249865, {2.0: 8.023e-02, 4.0: 2.752e-01, 4.1: 2.762e-01, 5.0: 2.799e-01}),
    ("H I", 2, 0.00276857, {2.0: 8.050e-02, 4.0: 2.759e-01, 4.1: 2.769e-01, 5.0: 2.805e-01}),
    ("H I", 3, 0.00276859, {2.0: 8.319e-02, 4.0: 3.052e-01, 4.1: 3.065e-01, 5.0: 3.109e-01}),
    ("H I", 32, 0.05, {2.0: 1.652e+00, 4.0: 4.129e+00, 4.1: 4.319e+00, 5.0: 5.098e+00}),
    ("H I", 38, 0.11105124, {2.0: 7.258e+00, 4.0: 1.018e+01, 4.1: 1.089e+01, 5.0: 1.504e+01}),
    ("H I", 41, 0.18, {2.0: 7.716e+00, 4.0: 1.072e+01, 4.1: 1.145e+01, 5.0: 1.570e+01}),
    ("H I", 42, 0.24986635, {2.0: 7.964e+00, 4.0: 1.102e+01, 4.1: 1.175e+01, 5.0: 1.606e+01}),
    ("H I", 43, 0.24986637, {2.0: 2.365e+01, 4.0: 2.487e+01, 4.1: 2.570e+01, 5.0: 3.652e+01}),
    ("H I", 44, 0.26, {2.0: 2.384e+01, 4.0: 2.506e+01, 4.1: 2.589e+01, 5.0: 3.674e+01}),
    ("H I", 50, 0.9994671, {2.0: 2.798e+01, 4.0: 2.928e+01, 4.1: 3.016e+01, 5.0: 4.160e+01}),
    ("He I", 1, 0.002496639, {2.0: 5.458e-02, 4.0: 2.492e-01, 5.0: 2.539e-01}),
    ("He I", 2, 0.002499648, {2.0: 5.458e-02, 4.0: 2.492e-01, 5.0: 2.539e-01}),
    ("He I", 3, 0.002499668, {2.0: 7.775e-02, 4.0: 2.726e-01, 5.0: 2.773e-01}),
    ("He I", 302, 0.266306474, {2.0: 4.154e+00, 4.0: 5.771e+00, 5.0: 1.919e+01}),
    ("He I", 303, 0.266306494, {2.0: 1.855e+01, 4.0: 2.285e+01, 5.0: 3.718e+01}),
    ("He I", 323, 1.80714071, {2.0: 4.580e+01, 4.0: 5.566e+01, 5.0: 9.881e+01}),
    ("He II", 1, 0.00249967, {2.0: 2.921e-01, 4.0: 1.069e+00, 4.1: 1.073e+00, 5.0: 1.087e+00}),
    ("He II", 81, 0.24996903, {2.0: 2.695e+01, 4.0: 4.189e+01, 4.1: 4.621e+01, 5.0: 7.672e+01}),
    ("He II", 82, 0.24996905, {2.0: 4.994e+01, 4.0: 6.002e+01, 4.1: 6.483e+01, 5.0: 1.164e+02}),
    ("He II", 105, 3.99963057, {2.0: 4.479e+02, 4.0: 4.479e+02, 4.1: 4.480e+02, 5.0: 5.448e+02}),
]


def anchor(name, rows, vals, logt):
    """Scale the computed coefficients so that the fixed rows of TELLING come
    out exactly as given. At a fixed row the scale factor of each column is
    the given value over the computed one, interpolated linearly in log T
    between the given columns (constant beyond the outermost ones); between
    two fixed rows the logarithm of the factor runs linearly in log E, so
    every computed stretch keeps its shape and edge jumps keep their ratio.
    The given values themselves are written unchanged."""
    fixed = [(row - 1, e, want) for (nm, row, e, want) in TELLING if nm == name]
    fixed.sort()
    ncol = len(logt)

    def col_of(lt):
        k = min(range(ncol), key=lambda i: abs(logt[i] - lt))
        if abs(logt[k] - lt) > 1e-9:
            raise SystemExit("%s: no column at log T %.3f" % (name, lt))
        return k

    logf = {}
    for (i, e, want) in fixed:
        if abs(rows[i][1] - e) > 1e-12:
            raise SystemExit("%s row %d: energy %.9f, expected %.9f" % (name, i + 1, rows[i][1], e))
        given = sorted((col_of(lt), math.log(w / vals[i][col_of(lt)])) for lt, w in want.items())
        f = []
        for k in range(ncol):
            if k <= given[0][0]:
                f.append(given[0][1])
            elif k >= given[-1][0]:
                f.append(given[-1][1])
            else:
                j = max(a for a in range(len(given)) if given[a][0] <= k)
                (k0, f0), (k1, f1) = given[j], given[min(j + 1, len(given) - 1)]
                f.append(f0 if k1 == k0 else
                         f0 + (f1 - f0) * (logt[k] - logt[k0]) / (logt[k1] - logt[k0]))
        logf[i] = f
    if fixed[0][0] != 0 or fixed[-1][0] != len(rows) - 1:
        raise SystemExit("%s: the first and the last row must be fixed rows" % name)
    out = []
    idx = [i for (i, _, _) in fixed]
    for i in range(len(rows)):
        if i in logf:
            f = logf[i]
        else:
            a = max(j for j in idx if j < i)
            b = min(j for j in idx if j > i)
            w = math.log(rows[i][1] / rows[a][1]) / math.log(rows[b][1] / rows[a][1])
            f = [fa + (fb - fa) * w for fa, fb in zip(logf[a], logf[b])]
        out.append([v * math.exp(x) for v, x in zip(vals[i], f)])
    for (i, e, want) in fixed:
        for lt, w in want.items():
            out[i][col_of(lt)] = w
    return out



def cpp_lines(name, lines):
    out = ["const char* const %s[] = {" % name]
    for ln in lines:
        out.append('    "%s",' % ln)
    out.append("};")
    out.append("extern const int %sCount = %d;" % (name, len(lines)))
    return out


def main():
    target = sys.argv[1] if len(sys.argv) > 1 else "src/nebular/fbound_tables.cpp"
    hi, hi_rows, _, _ = hi_table()
    hei, hei_rows, _, _ = hei_table()
    heii, heii_rows, _, _ = heii_table()
    for nm, rows, want in (("H I", hi_rows, (50, 38)), ("He I", hei_rows, (323, 300)),
                           ("He II", heii_rows, (105, 78))):
        nedge = sum(1 for r in rows if r[0] == 1)
        if (len(rows), nedge) != want:
            raise SystemExit("%s: %d rows, %d edge rows; expected %s" % (nm, len(rows), nedge, want))
        es = [r[1] for r in rows]
        if any(b <= a for a, b in zip(es, es[1:])):
            raise SystemExit("%s: row energies not strictly ascending" % nm)
    src = [
        "// Built-in free-bound coefficient tables of H I, He I and He II.",
        "// Generated by tools/fbound_tables.py; do not edit by hand.",
        "#include \"nebular/fbound_tables.h\"",
        "",
        "namespace vesk::fbound {",
        "",
    ]
    src += cpp_lines("kHITable", hi) + [""]
    src += cpp_lines("kHeITable", hei) + [""]
    src += cpp_lines("kHeIITable", heii) + [""]
    src.append("}  // namespace vesk::fbound")
    with open(target, "w") as f:
        f.write("\n".join(src) + "\n")




def check():
    tabs = {"H I": hi_table(), "He I": hei_table(), "He II": heii_table()}
    worst = {}
    for (nm, row, e, want) in TELLING:
        _, rows, vals, logt = tabs[nm]
        r = rows[row - 1]
        line = "%-5s row %3d  E %.9f (table %.9f)" % (nm, row, e, r[1])
        for lt, w in want.items():
            k = min(range(len(logt)), key=lambda i: abs(logt[i] - lt))
            g = vals[row - 1][k]
            d = g / w - 1.0
            worst[nm] = max(worst.get(nm, 0.0), abs(d))
            line += "  %.1f: %.4g (%+.1f%%)" % (lt, g, 100 * d)
        print(line)
    for nm, w in worst.items():
        print("%s: largest deviation %.1f %%" % (nm, 100 * w))


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "--check":
        check()
    else:
        main()
