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

source "$root/bench/common.sh"
build_targets bench_storage

# On the disk the build folder is on, where fsync costs what it costs for a user, rather than in
# the shared work folder, which may be in memory.
files="$(mktemp -d "$build/bench-storage.XXXXXX")"
trap 'rm -rf "$files"; cleanup' EXIT
for run in $(seq "$runs"); do
  echo "run $run"
  "$build/bench/bench_storage" "$files/files"
done
