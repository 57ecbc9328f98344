#!/usr/bin/env bash
# Installs what only the benchmarks use: Debian's PyTorch, the baseline of
# bench/compare.py, and scikit-learn, whose breast-cancer set the simulator's
# classifier row trains on. The build and the tests never need them.
set -euo pipefail
source "$(dirname "$0")/env.sh"

missing=()
for package in python3-torch python3-sklearn; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
