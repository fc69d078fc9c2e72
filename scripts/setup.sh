#!/usr/bin/env bash
# Installs the Debian packages VESK needs to build and test. Safe to run again.
set -euo pipefail
pkgs=(g++ cmake make pkg-config libcfitsio-dev libcminpack-dev giza-dev
      libgtest-dev googletest libbenchmark-dev fitsverify)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
