#!/usr/bin/env bash
# Runs every fuzz target built in BUILD (default build-fuzz) for SECONDS
# (default 5) on a copy of its seed corpus in tests/fuzz/corpus/, up to JOBS
# at once (default: the processors). For the CI run of test.sh, which builds
# the targets so that the fuzz build cannot rot; long runs are done by hand.
# A target that crashes, leaks or finds a failing input fails the run; its
# log and the input it saved are shown.
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-fuzz}
seconds=${2:-5}
jobs=${3:-$(nproc)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
targets=()
for bin in "$build"/tests/fuzz/fuzz_*; do
  [ -x "$bin" ] && [ -f "$bin" ] && targets+=("$bin")
done
if [ ${#targets[@]} = 0 ]; then
  echo "fuzz: no targets in $build/tests/fuzz" >&2
  exit 1
fi
pids=()
for bin in "${targets[@]}"; do
  # Wait for a free slot.
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  name=$(basename "$bin")
  mkdir -p "$work/$name/corpus" "$work/$name/found"
  [ -d "tests/fuzz/corpus/$name" ] && cp -r "tests/fuzz/corpus/$name/." "$work/$name/corpus/"
  # The designer's readers find their data under QUENBROOK_HOME.
  (cd "$work/$name/found" && QUENBROOK_HOME="$OLDPWD/data" "$OLDPWD/$bin" -max_total_time="$seconds" \
     -rss_limit_mb=2048 -timeout=20 -print_final_stats=1 "$work/$name/corpus" >"$work/$name/log" 2>&1;
   echo $? >"$work/$name/rc") &
  pids+=($!)
done
wait
status=0
for bin in "${targets[@]}"; do
  name=$(basename "$bin")
  rc=$(cat "$work/$name/rc" 2>/dev/null || echo 99)
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/$name/log" | grep -o '[0-9]*$')
  if [ "$rc" = 0 ]; then
    echo "fuzz: $name passed (${runs:-?} inputs in ${seconds}s)"
  else
    echo "fuzz: $name FAILED (exit $rc)"
    tail -60 "$work/$name/log"
    for f in "$work/$name/found"/*; do
      [ -f "$f" ] && { echo "-- input $(basename "$f") (hex):"; od -An -tx1 -v "$f" | head -20; }
    done
    status=1
  fi
done
exit $status
