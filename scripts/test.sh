#!/usr/bin/env bash
# The project's test command: install what is missing, build, run every test.
set -euo pipefail
source "$(dirname "$0")/env.sh"

"$ROOT/scripts/setup-deps.sh"
"$ROOT/scripts/build.sh"

echo "== native tests"
"$BUILD_DIR/tests/native/kelto_native_tests" --gtest_brief=1

echo "== python tests"
cd "$ROOT"
PYTHONPATH="$ROOT${PYTHONPATH:+:$PYTHONPATH}" "$PYTHON" -m pytest -q tests/python "$@"
