#!/usr/bin/env bash
set -euo pipefail
source "$(dirname "$0")/env.sh"
"$ROOT/scripts/build.sh" >/dev/null
cd "$ROOT"
for demo in examples/demo.py examples/hybrid_classifier.py; do
    echo "== $demo"
    PYTHONPATH="$ROOT${PYTHONPATH:+:$PYTHONPATH}" "$PYTHON" "$demo"
done
