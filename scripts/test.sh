#!/usr/bin/env bash
# The project's test command: install what is missing, build, run every test.
set -euo pipefail
source "$(dirname "$0")/env.sh"

"$ROOT/scripts/setup-deps.sh"
"$ROOT/scripts/build.sh"

# Two objects of the static engine library defining one function would let the
# linker pick either silently; refuse that before testing.
duplicate_symbols=$(nm --defined-only "$BUILD_DIR/src/libkelto_engine.a" 2>/dev/null | awk '$2=="T"{print $3}' | sort | uniq -d)
if [ -n "$duplicate_symbols" ]; then
  echo "functions defined more than once in the engine library:"
  echo "$duplicate_symbols" | c++filt
  exit 1
fi

# The native flags must compile on every x86-64, not only on this one.
echo "== vector units for a fixed AVX2 and a fixed AVX-512 target (compile only)"
if ! vector_log=$("$ROOT/scripts/build.sh" kelto_vector_checks 2>&1); then
  echo "$vector_log"
  exit 1
fi

# The tests run every GPU path on two emulated devices (a user's default is
# none: a machine without a GPU driver).
export ZAZEZAD_EMULATED_GPUS="${ZAZEZAD_EMULATED_GPUS:-2}"

echo "== native tests"
"$ROOT/scripts/native-tests.sh" "$BUILD_DIR/tests/native/kelto_native_tests"

echo "== python tests"
cd "$ROOT"
PYTHONPATH="$ROOT${PYTHONPATH:+:$PYTHONPATH}" "$PYTHON" -m pytest -q -n "${PYTEST_JOBS:-4}" tests/python "$@"

# The configuration without GPU support serves every GPU entry point with a
# stub; building it and running its native tests keeps the stubs in step with
# the GPU entry points. Only the engine and the native tests: the extension
# module of this configuration would replace the package's.
echo "== GPU-off build and native tests"
OFF_BUILD_DIR="${OFF_BUILD_DIR:-$ROOT/build-off}"
BUILD_DIR="$OFF_BUILD_DIR" ZAZEZAD_GPU=off "$ROOT/scripts/build.sh" kelto_engine kelto_native_tests
"$ROOT/scripts/native-tests.sh" "$OFF_BUILD_DIR/tests/native/kelto_native_tests"

# The real-GPU sources are compiled and linked (there is no GPU to run them),
# for one architecture, so they never drift from the emulated build.
NVCC="${NVCC:-/usr/local/cuda/bin/nvcc}"
if [ -x "$NVCC" ]; then
  echo "== real-CUDA build (compile and link only)"
  CUDA_BUILD_DIR="${CUDA_BUILD_DIR:-$ROOT/build-cuda}"
  if [ ! -f "$CUDA_BUILD_DIR/build.ninja" ]; then
    cmake -S "$ROOT" -B "$CUDA_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZAZEZAD_GPU=cuda \
      -DCMAKE_CUDA_COMPILER="$NVCC" -DCMAKE_CUDA_ARCHITECTURES=75 -DPython_EXECUTABLE="$PYTHON" >/dev/null
  fi
  cmake --build "$CUDA_BUILD_DIR" -j "$JOBS" --target kelto_engine kelto_native_tests
else
  echo "== real-CUDA build skipped: no nvcc at $NVCC"
fi
