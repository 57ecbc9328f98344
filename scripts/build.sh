#!/usr/bin/env bash
# Configures and builds the engine, the extension modules and the native tests;
# given target names, builds only those (and what they depend on).
set -euo pipefail
source "$(dirname "$0")/env.sh"

# Configuring every time is cheap and picks up folders that appeared since.
vector_target=()
[ -n "$ZAZEZAD_VECTOR_TARGET" ] && vector_target=(-DZAZEZAD_VECTOR_TARGET="$ZAZEZAD_VECTOR_TARGET")
cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja \
  -DCMAKE_BUILD_TYPE=Release \
  -DZAZEZAD_GPU="$ZAZEZAD_GPU" \
  "${vector_target[@]}" \
  -DPython_EXECUTABLE="$PYTHON" >/dev/null
if [ "$#" -gt 0 ]; then
  cmake --build "$BUILD_DIR" -j "$JOBS" --target "$@"
else
  cmake --build "$BUILD_DIR" -j "$JOBS"
fi
