#!/usr/bin/env bash
# Extension storage on the main loop: 1,000 small sets, and a 5 MiB set followed by 100 small
# ones, each call on its own turn of a GLib main loop, with the storage writer and with a write
# per call as before. Prints the longest turn of each run.
#
#     bench/storage.sh [build folder]        (default: build-bench, configured as Release; RUNS=5)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build-bench}"
runs="${RUNS:-5}"

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target bench_storage -j4 >/dev/null

# On the disk the build folder is on, where fsync costs what it costs for a user.
work="$(mktemp -d "$build/bench-storage.XXXXXX")"
trap 'rm -rf "$work"' EXIT
for run in $(seq "$runs"); do
  echo "run $run"
  "$build/bench/bench_storage" "$work/files"
done
