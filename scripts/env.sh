# Sourced by the other scripts: the interpreter and build settings they share.
if [ -z "${PYTHON:-}" ]; then
  if [ -x /usr/bin/python3 ]; then PYTHON=/usr/bin/python3; else PYTHON=python3; fi
fi
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
ZAZEZAD_GPU="${ZAZEZAD_GPU:-emulated}"
# The build runs where it was made, so the host loops use this machine's vector unit.
ZAZEZAD_VECTOR_TARGET="${ZAZEZAD_VECTOR_TARGET:-native}"
JOBS="${JOBS:-$(nproc)}"
export PYTHON ROOT BUILD_DIR ZAZEZAD_GPU ZAZEZAD_VECTOR_TARGET JOBS
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
