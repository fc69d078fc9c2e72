#!/usr/bin/env python3
"""Reads every error-column name of the name grammar and of the table of name
readings with the word rules of several builds, and tells where a build reads
a name otherwise than the name's words say while an earlier build read it so.

Each build is a git revision (or "." for the work tree): its word rules
(src/input/name_words.*, with src/platform/format.* they use) are compiled
into a small reader, which reads one name a line. The names and the reading
their words say come from the grammar test (build/test_input, run with
VESK_NAME_GRAMMAR) and from tests/input/name_readings.txt.

A reading is ivar, var, sigma, default (read as inverse variances), or a
refusal that names the column (refused, two kinds, squared). A name is
"taken back" when an earlier build gave the kind of data its words say and
the last build gives another kind without refusing it; the tool lists those
(and ends with status 1 when there are any), then counts by the kind the
words say the names whose last reading differs from every earlier build's,
with examples.

Usage:
  tools/word_rules_across.py REV [REV ...] --test-input build/test_input
                             [--examples N]
The last REV is the build compared (e.g. "7a8337c d230c50 .").
Needs g++ and git; only the standard library is used.
"""

import argparse
import collections
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
TABLE = os.path.join(ROOT, "tests", "input", "name_readings.txt")

READER = r"""
#include <iostream>
#include <string>
#include "input/name_words.h"
int main() {
  using vesk::ErrorColumn;
  for (std::string name; std::getline(std::cin, name);) {
    switch (vesk::error_column_of(name).kind) {
      case ErrorColumn::InverseVariance: std::cout << "ivar\n"; break;
      case ErrorColumn::Variance: std::cout << "var\n"; break;
      case ErrorColumn::Sigma: std::cout << "sigma\n"; break;
      case ErrorColumn::Unnamed: std::cout << "default\n"; break;
      case ErrorColumn::Expression: std::cout << "refused\n"; break;
      case ErrorColumn::TwoKinds: std::cout << "two kinds\n"; break;
      case ErrorColumn::Squared: std::cout << "squared\n"; break;
    }
  }
}
"""

FILES = ["src/input/name_words.h", "src/input/name_words.cpp", "src/platform/format.h",
         "src/platform/format.cpp"]
REFUSALS = {"refused", "two kinds", "squared"}


def data_kind(reading):
    """The kind of data a reading takes the column for (None: refused)."""
    if reading in REFUSALS:
        return None
    return "ivar" if reading == "default" else reading


def reader_of(rev, work):
    """Compiles the word rules of `rev` into a reader; its path."""
    src = os.path.join(work, rev.replace("/", "_"), "src")
    for f in FILES:
        os.makedirs(os.path.dirname(os.path.join(src, f[4:])), exist_ok=True)
        if rev == ".":
            text = open(os.path.join(ROOT, f), encoding="utf-8").read()
        else:
            text = subprocess.run(["git", "-C", ROOT, "show", rev + ":" + f], check=True,
                                  capture_output=True, text=True).stdout
        with open(os.path.join(src, f[4:]), "w", encoding="utf-8") as out:
            out.write(text)
    main = os.path.join(src, "reader.cpp")
    with open(main, "w", encoding="utf-8") as out:
        out.write(READER)
    exe = os.path.join(src, "reader")
    subprocess.run(["g++", "-std=c++20", "-O1", "-I", src, main, os.path.join(src, "input", "name_words.cpp"),
                    os.path.join(src, "platform", "format.cpp"), "-o", exe], check=True)
    return exe


def names(test_input, work):
    """(name, reading its words say, where it comes from) of every column name."""
    grammar = os.path.join(work, "grammar.txt")
    env = dict(os.environ, VESK_NAME_GRAMMAR=grammar)
    subprocess.run([test_input, "--gtest_filter=NameGrammar.*"], env=env, check=True,
                   stdout=subprocess.DEVNULL)
    out, seen = [], set()
    for path, how_field in ((grammar, 4), (TABLE, None)):
        with open(path, encoding="utf-8") as f:
            for line in f:
                if not line.strip() or line.lstrip().startswith("#"):
                    continue
                fields = [x.strip() for x in line.rstrip("\n").split("|")]
                if fields[0] != "column" or fields[1] in seen:
                    continue
                seen.add(fields[1])
                how = fields[how_field] if how_field is not None else "table"
                out.append((fields[1], fields[2], how))
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("revs", nargs="+")
    ap.add_argument("--test-input", default=os.path.join(ROOT, "build", "test_input"))
    ap.add_argument("--examples", type=int, default=4)
    args = ap.parse_args()
    with tempfile.TemporaryDirectory() as work:
        rows = names(args.test_input, work)
        text = "".join(n + "\n" for n, _, _ in rows)
        readings = []
        for rev in args.revs:
            exe = reader_of(rev, work)
            got = subprocess.run([exe], input=text, capture_output=True, text=True, check=True).stdout
            readings.append(got.splitlines())
            assert len(readings[-1]) == len(rows), rev
    last = len(args.revs) - 1
    taken_back = []
    differs = collections.defaultdict(list)
    for i, (name, want, how) in enumerate(rows):
        r = [readings[b][i] for b in range(len(args.revs))]
        want_kind = data_kind(want)
        if want_kind is not None and data_kind(r[last]) is not None and data_kind(r[last]) != want_kind:
            if any(data_kind(x) == want_kind for x in r[:last]):
                taken_back.append((name, want, how, r))
        if all(r[last] != x for x in r[:last]):
            differs[want].append((name, how, r))
    print(f"{len(rows)} error-column names, read by {' / '.join(args.revs)}")
    print(f"taken back (an earlier build read the kind the words say, {args.revs[-1]} another): "
          f"{len(taken_back)}")
    for name, want, how, r in taken_back[:50]:
        print(f"  '{name}' ({how}): words say {want}; read {' / '.join(r)}")
    print(f"read otherwise than by every earlier build, by the reading the words say:")
    for want in sorted(differs):
        rows_w = differs[want]
        hows = collections.Counter(how for _, how, _ in rows_w)
        print(f"  {want}: {len(rows_w)}")
        for how, count in hows.most_common():
            ex = [(n, r) for n, h, r in rows_w if h == how][: args.examples]
            print(f"    {count:6d}  {how}: " + ", ".join(f"'{n}' ({' / '.join(r)})" for n, r in ex))
    return 1 if taken_back else 0


if __name__ == "__main__":
    sys.exit(main())
