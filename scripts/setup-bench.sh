#!/usr/bin/env bash
# Installs what only the benchmarks use: Debian's PyTorch, the baseline of
# bench/compare.py. The build and the tests never need it.
set -euo pipefail
source "$(dirname "$0")/env.sh"

if ! dpkg-query -W -f='${Status}' python3-torch 2>/dev/null | grep -q "install ok installed"; then
  echo "installing: python3-torch"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends python3-torch
fi
