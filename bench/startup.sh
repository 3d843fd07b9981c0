#!/usr/bin/env bash
# Times the start of the shell, from the spawn of its process to the load event of the packaged page
# (trov://localhost/index.html), and the peak memory of the program with its web processes, beside
# a minimal WebKitGTK program that loads the same page from a file: URL (bench/startup_measure.py
# does the measuring). Both run alternately under one Xvfb and one D-Bus session bus, with fresh
# HOME and XDG folders per run.
#
#     bench/startup.sh [build folder]        (default: build-bench, configured as Release)
#
# RUNS (default 10) runs of each program follow WARMUP (default 2) rounds that are not counted;
# COMPOSITING_RUNS (default 3, 0 to skip) runs of each follow without WEBKIT_DISABLE_COMPOSITING_MODE;
# VERBOSE=1 prints every run.
#
# The shell's single-instance socket lives in the abstract namespace: it has no file to remove
# between runs and disappears with the process. The driver only checks beforehand that no other
# instance of the program holds it, since a second start would hand itself over and end.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build-bench}"
runs="${RUNS:-10}"
compositing_runs="${COMPOSITING_RUNS:-3}"
warmup="${WARMUP:-2}"
verbose=()
[ -n "${VERBOSE:-}" ] && verbose=(--verbose)

source "$root/bench/common.sh"
build_targets bench_startup_shell bench_startup_minimal

# The minimal program reads the same web content from a copy on disk.
cp -r "$root/app/dist" "$work/dist"
start_xvfb

measure=(python3 "$root/bench/startup_measure.py" --shell "$build/bench/bench_startup_shell"
  --minimal "$build/bench/bench_startup_minimal" --page "$work/dist/index.html" --identifier "$identifier"
  --warmup "$warmup" "${verbose[@]}")

# The environment of the engine tests, the same for both programs.
export NO_AT_BRIDGE=1
echo "WebKitGTK $(pkg-config --modversion webkit2gtk-4.1), $(nproc) CPUs, $(uname -r)"
dbus-run-session -- env WEBKIT_DISABLE_COMPOSITING_MODE=1 "${measure[@]}" --runs "$runs" \
  --title "With WEBKIT_DISABLE_COMPOSITING_MODE=1 NO_AT_BRIDGE=1:" 2>"$work/bus.log" \
  || { cat "$work/bus.log" >&2; exit 1; }
if [ "$compositing_runs" -gt 0 ]; then
  echo
  dbus-run-session -- env -u WEBKIT_DISABLE_COMPOSITING_MODE "${measure[@]}" --runs "$compositing_runs" \
    --title "With compositing (NO_AT_BRIDGE=1 only):" 2>"$work/bus.log" || { cat "$work/bus.log" >&2; exit 1; }
fi
