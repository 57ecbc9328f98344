#!/usr/bin/env bash
# Runs a GoogleTest binary with one progress line per thousand tests: failures,
# anything a test prints and the closing summary pass through unchanged.
set -euo pipefail
"$1" --gtest_color=no "${@:2}" | awk '
  /^\[==========\] Running / { total = $3; print; fflush(); next }
  /^\[ RUN      \]/ || /^\[----------\]/ || /^$/ { next }
  /^\[       OK \]/ {
    done++
    if (done % 1000 == 0) { printf "  %d of %d tests passed\n", done, total; fflush() }
    next
  }
  { print; fflush() }'
