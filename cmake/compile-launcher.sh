#!/bin/sh
# Runs a compile through ccache, except a precompiled header's: ccache has been
# seen to hand one checkout a header precompiled from another checkout's older
# sources (the units built on it then fail with redefinitions), and the few
# headers cost little to build.
for arg in "$@"; do
  if [ "$arg" = "c++-header" ]; then exec "$@"; fi
done
exec "${KELTO_CCACHE:-ccache}" "$@"
