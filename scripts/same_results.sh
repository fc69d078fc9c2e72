#!/usr/bin/env bash
# Checks that a change left VESK's results unchanged: runs three reference
# spectra with two builds and compares every result file byte for byte,
# except the lines and FITS keys that carry a date or a time.
#
#   scripts/same_results.sh run OUTDIR [VESK]       # run the three spectra into OUTDIR
#   scripts/same_results.sh compare REFDIR NEWDIR   # compare two such directories
#   scripts/same_results.sh OLD_VESK NEW_VESK       # both of the above, in a temporary dir
#
# The three runs: the SDSS spectrum 0414.51901.393.cxt with the BC03 base (default
# pass), spec-1045-52725-0628.fits (-v 9000 10200 10 -u 1.0e-17 -d 137) with the same
# base, both from ../shared/data, and the example run of scripts/example.sh (the demo
# spectrum with the toy base). A typical use, before and after a change:
#
#   git stash; bash scripts/build.sh; cp build/VESK /tmp/VESK.old; git stash pop
#   bash scripts/build.sh; bash scripts/same_results.sh /tmp/VESK.old build/VESK
#
# Exit status 0 when every file is the same, 1 when one differs or is missing.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
DATA="${VESK_SHARED_DATA:-$ROOT/../shared/data}"

run_all() {  # OUTDIR VESK
  local out vesk
  out="$(mkdir -p "$1" && cd "$1" && pwd)"
  vesk="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"
  if [[ -d "$DATA/spectra" && -d "$DATA/bases/bc03" ]]; then
    # The spectra are copied next to the run: results are written beside the input.
    mkdir -p "$out/0414" "$out/1045"
    cp "$DATA/spectra/0414.51901.393.cxt" "$out/0414/"
    cp "$DATA/spectra/spec-1045-52725-0628.fits" "$out/1045/"
    (cd "$out/0414" && "$vesk" -i 0414.51901.393.cxt -b "$DATA/bases/bc03/Base.BC03.N" \
      >screen.txt 2>&1 </dev/null) || echo "0414 run ended with status $?"
    (cd "$out/1045" && "$vesk" -i spec-1045-52725-0628.fits -b "$DATA/bases/bc03/Base.BC03.N" \
      -v 9000 10200 10 -u 1.0e-17 -d 137 >screen.txt 2>&1 </dev/null) \
      || echo "1045 run ended with status $?"
  else
    echo "no $DATA: only the example run is made"
  fi
  mkdir -p "$out/example"
  (cd "$out/example" && echo y | "$vesk" demo >demo.txt 2>&1 &&
    "$vesk" -i 0267.51608.173.7xt -b "$ROOT/examples/base/Base.TOY.N" \
      -r 2.3 -s 3400 9200 1 -d 10.3 -u 1.0e-17 >screen.txt 2>&1 </dev/null) \
    || echo "example run ended with status $?"
}

# Prints a result file with its date and time lines (ASCII, EPS) or cards (FITS) blanked.
normalised() {
  python3 - "$1" <<'EOF'
import re, sys
path = sys.argv[1]
data = open(path, 'rb').read()
# The lines and cards that hold the date or the run time: the FITS keys DATE* and
# ELAPSEDT, the report's time line, the plots' creation date and "Time =" label, the
# logs' and the screen's clock lines.
timey = re.compile(rb'(^DATE|^ELAPSEDT|wdt_TotTime|^%%CreationDate|\(Time\)|'
                   rb'Elapsed time: |VESK - \d{4}/\d\d/\d\d -- )')
if path.endswith('.fits'):
    # Walk the HDUs: a header card (80 bytes) whose key or value carries a date or a
    # time is blanked; the data blocks are compared as they are.
    out, pos = bytearray(), 0
    while pos < len(data):
        keys = {}
        while True:
            block = data[pos:pos + 2880]
            pos += 2880
            done = False
            for i in range(0, len(block), 80):
                card = block[i:i + 80]
                out += (b'#' * 80) if timey.search(card) else card
                key = card[:8].strip()
                if card[8:10] == b'= ':
                    keys[key] = card[10:].split(b'/')[0].strip()
                if key == b'END':
                    done = True
            if done or pos >= len(data):
                break
        naxis = int(keys.get(b'NAXIS', b'0'))
        size = 0
        if naxis > 0:
            size = 1
            for k in range(1, naxis + 1):
                size *= int(keys[b'NAXIS%d' % k])
        size = abs(int(keys.get(b'BITPIX', b'8'))) // 8 * int(keys.get(b'GCOUNT', b'1')) * (
            size + int(keys.get(b'PCOUNT', b'0')))
        size = (size + 2879) // 2880 * 2880
        out += data[pos:pos + size]
        pos += size
    sys.stdout.buffer.write(bytes(out))
else:
    # A spectrum log's note of where its input lies (its whole path) differs
    # from one run folder to another: the note is left out.
    noting = False
    for line in data.split(b'\n'):
        if line == b'    [InputFile]':
            noting = True
        if noting:
            noting = not line.startswith(b'    VESK - ')
            continue
        sys.stdout.buffer.write((b'#time line\n') if timey.search(line) else line + b'\n')
EOF
}

# The files of a run directory, one a line: its name for comparing (the
# problem log VESK_<stamp>.LOG of each run, named by its time stamp, as
# VESK_stamp.LOG) and its path.
listing() {  # DIR
  (cd "$1" && find . -type f | sort | while IFS= read -r f; do
    printf '%s\t%s\n' "$(sed -E 's#/VESK_[0-9]+\.LOG$#/VESK_stamp.LOG#' <<<"$f")" "$f"
  done)
}

compare_dirs() {  # REFDIR NEWDIR
  local ref="$1" new="$2" bad=0 n=0 k f
  declare -A in_new=()
  while IFS=$'\t' read -r k f; do in_new["$k"]="$f"; done < <(listing "$new")
  declare -A in_ref=()
  while IFS=$'\t' read -r k f; do
    in_ref["$k"]="$f"
    case "$f" in
      # the inputs (the spectra are copies; the demo spectrum is compared)
      */0414.51901.393.cxt|*/spec-1045-52725-0628.fits) continue ;;
    esac
    n=$((n + 1))
    if [[ -z "${in_new[$k]:-}" ]]; then
      echo "missing: $f"; bad=1
    elif ! cmp -s <(normalised "$ref/$f" 2>/dev/null) <(normalised "$new/${in_new[$k]}" 2>/dev/null); then
      echo "differs: $f"; bad=1
    fi
  done < <(listing "$ref")
  for k in "${!in_new[@]}"; do
    [[ -n "${in_ref[$k]:-}" ]] && continue
    # A spectrum log that holds only the note of its input is no difference.
    [[ "$k" == *.LOG && -z "$(normalised "$new/${in_new[$k]}" | tr -d '[:space:]')" ]] && continue
    echo "new file: ${in_new[$k]}"; bad=1
  done
  if ((n == 0)); then echo "no result files in $ref"; return 1; fi
  if ((bad)); then echo "results differ"; return 1; fi
  echo "same results: $n files"
}

case "${1:-}" in
  run) run_all "$2" "${3:-$ROOT/build/VESK}" ;;
  compare) compare_dirs "$2" "$3" ;;
  ""|-h|--help) sed -n '2,18p' "$0"; exit 0 ;;
  *)
    tmp="$(mktemp -d)"
    trap 'rm -rf "$tmp"' EXIT
    run_all "$tmp/old" "$1"
    run_all "$tmp/new" "$2"
    compare_dirs "$tmp/old" "$tmp/new"
    ;;
esac
