#!/usr/bin/env bash
# Installs only what is missing: Debian packages (and, later, test-only npm tools).
set -euo pipefail
source "$(dirname "$0")/env.sh"

packages=(
  build-essential cmake ninja-build ccache
  python3 python3-dev python3-numpy python3-scipy python3-onnx python3-matplotlib
  python3-joblib python3-networkx python3-xlwt python3-bson python3-tk
  python3-pytest python3-pytest-xdist python3-xlrd
  pybind11-dev libeigen3-dev libgtest-dev libbenchmark-dev libthrust-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
