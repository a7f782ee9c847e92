#!/usr/bin/env bash
# Compiler and linker launcher for bench/build_cost.sh: runs one job and appends its CPU time,
# wall time and peak memory with its output file to $KESTRUNE_JOB_LOG. Without that variable
# it only runs the job. $KESTRUNE_JOB_PREFIX (say a machine's compile-slot wrapper) goes first.
if [ -z "${KESTRUNE_JOB_LOG:-}" ]; then exec ${KESTRUNE_JOB_PREFIX:-} "$@"; fi
out=?
prev=
for arg in "$@"; do
  if [ "$prev" = -o ]; then out=$arg; fi
  prev=$arg
done
stats=$(mktemp)
/usr/bin/time -f '%U %S %e %M' -o "$stats" ${KESTRUNE_JOB_PREFIX:-} "$@"
rc=$?
# user s, system s, wall s, peak KB, output
echo "$(tail -1 "$stats") $out" >> "$KESTRUNE_JOB_LOG"
rm -f "$stats"
exit $rc
