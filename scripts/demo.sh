#!/usr/bin/env bash
set -euo pipefail
source "$(dirname "$0")/env.sh"

# The demo needs the two extension modules only, not the native tests. A cold
# build takes minutes, so its progress is shown on one updating line; the full
# log appears only when the build fails.
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
"$ROOT/scripts/build.sh" _core _simcore >"$log" 2>&1 &
build=$!
while kill -0 "$build" 2>/dev/null; do
  step="$(grep -o '^\[[0-9]*/[0-9]*\] .*' "$log" | tail -n 1 || true)"
  [ -n "$step" ] && printf '\r\033[Kbuilding %s' "${step:0:90}"
  sleep 1
done
if ! wait "$build"; then
  printf '\n'
  cat "$log"
  exit 1
fi
printf '\r\033[Kbuild done\n'
cd "$ROOT"
for demo in examples/demo.py examples/hybrid_classifier.py examples/simulator_classifier.py; do
    echo "== $demo"
    PYTHONPATH="$ROOT${PYTHONPATH:+:$PYTHONPATH}" "$PYTHON" "$demo"
done
