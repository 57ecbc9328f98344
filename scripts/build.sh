#!/usr/bin/env bash
# Configures (once) and builds the engine, the extension modules and the native tests.
set -euo pipefail
source "$(dirname "$0")/env.sh"

if [ ! -f "$BUILD_DIR/build.ninja" ] || ! grep -q "ZAZEZAD_GPU:STRING=$ZAZEZAD_GPU" "$BUILD_DIR/CMakeCache.txt" 2>/dev/null; then
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release \
    -DZAZEZAD_GPU="$ZAZEZAD_GPU" \
    -DPython_EXECUTABLE="$PYTHON"
fi
cmake --build "$BUILD_DIR" -j "$JOBS"
