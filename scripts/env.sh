# Sourced by the other scripts: the interpreter and build settings they share.
if [ -z "${PYTHON:-}" ]; then
  if [ -x /usr/bin/python3 ]; then PYTHON=/usr/bin/python3; else PYTHON=python3; fi
fi
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
ZAZEZAD_GPU="${ZAZEZAD_GPU:-emulated}"
# The host loops' vector target: unset keeps the build folder's choice (a new
# folder builds for this machine's vector unit, CMake's default).
ZAZEZAD_VECTOR_TARGET="${ZAZEZAD_VECTOR_TARGET:-}"
JOBS="${JOBS:-$(nproc)}"
export PYTHON ROOT BUILD_DIR ZAZEZAD_GPU ZAZEZAD_VECTOR_TARGET JOBS
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
# Paths inside the tree are hashed relative to it, so every clone and work
# tree shares one cache.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$ROOT}"
# Units built on a precompiled header are cached only with these.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros}"
