#!/usr/bin/env bash
# Times the start of the shell, from the spawn of its process to the load event of its page and to
# the first frame on screen that shows the page, and the memory of the program with its web
# processes, beside a minimal WebKitGTK program that shows the same page (bench/startup_measure.py
# does the measuring). Every program loads the same page, the application's web content, from
# the same loopback server: the shell is the real program with its application folder packaged
# the usual way, whose first window opens that server's page. All run alternately under one Xvfb
# and one D-Bus session bus, with fresh HOME and XDG folders per run.
#
#     bench/startup.sh [build folder]        (default: build-bench, configured as Release)
#
# RUNS (default 10) runs of each program follow WARMUP (default 2) rounds that are not counted;
# COMPOSITING_RUNS (default 3, 0 to skip) runs of each follow without WEBKIT_DISABLE_COMPOSITING_MODE;
# LATER (default 1.5) seconds after the first frame the memory is read again; VERBOSE=1 prints
# every run.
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
build_targets bench_startup_shell bench_startup_minimal bench_http_server
# Every program shows the page of the same server.
start_page_server
start_xvfb

measure=(python3 "$root/bench/startup_measure.py" --shell "$build/bench/bench_startup_shell"
  --minimal "$build/bench/bench_startup_minimal" --url "$url" --identifier "$identifier"
  --warmup "$warmup" --later "${LATER:-1.5}" "${verbose[@]}")

# The environment of the engine tests, the same for both programs.
export NO_AT_BRIDGE=1
echo "WebKitGTK $(pkg-config --modversion webkit2gtk-4.1), $(nproc) CPUs, $(uname -r), page $url"
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
dbus-run-session -- env WEBKIT_DISABLE_COMPOSITING_MODE=1 "${measure[@]}" --runs "$runs" \
  --title "With WEBKIT_DISABLE_COMPOSITING_MODE=1 NO_AT_BRIDGE=1:" 2>"$work/bus.log" \
  || { cat "$work/bus.log" >&2; exit 1; }
if [ "$compositing_runs" -gt 0 ]; then
  echo
  dbus-run-session -- env -u WEBKIT_DISABLE_COMPOSITING_MODE "${measure[@]}" --runs "$compositing_runs" \
    --title "With compositing (NO_AT_BRIDGE=1 only):" 2>"$work/bus.log" || { cat "$work/bus.log" >&2; exit 1; }
fi
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
