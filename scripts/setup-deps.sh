#!/usr/bin/env bash
# Installs only what is missing: Debian packages, then the test-only npm tool.
set -euo pipefail
source "$(dirname "$0")/env.sh"

packages=(
  build-essential cmake ninja-build ccache
  python3 python3-dev python3-numpy python3-scipy python3-onnx python3-matplotlib
  python3-joblib python3-networkx python3-xlwt python3-bson python3-tk
  python3-pytest python3-pytest-xdist python3-xlrd
  pybind11-dev libeigen3-dev libopenblas-dev libgtest-dev libbenchmark-dev libthrust-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# Node.js runs the exported ONNX models in the tests; any installed node and npm will do.
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)

if [ "${#missing[@]}" -gt 0 ]; then
  echo "installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# onnxruntime-node, pinned by tests/python/package-lock.json, into the git-ignored
# tests/python/node_modules. Install scripts stay off: the package carries its
# prebuilt linux x64 library, and nothing downloaded is run.
runner_dir="$ROOT/tests/python"
stamp="$runner_dir/node_modules/.zazezad-lock.sha256"
lock_sum="$(sha256sum "$runner_dir/package-lock.json" | cut -d' ' -f1)"
if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$lock_sum" ]; then
  echo "installing onnxruntime-node (tests/python/node_modules)"
  (cd "$runner_dir" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
  echo "$lock_sum" > "$stamp"
fi
binding=$(ls "$runner_dir"/node_modules/onnxruntime-node/bin/napi-v*/linux/x64/onnxruntime_binding.node 2>/dev/null | head -n1)
if [ -z "$binding" ]; then
  echo "onnxruntime-node has no prebuilt linux x64 binding under tests/python/node_modules" >&2
  exit 1
fi
