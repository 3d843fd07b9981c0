#!/usr/bin/env bash
# What extensions add to the shell's start and after: the load time of its page and the memory of
# the program with its web and network processes, at the load and a while later (when idle
# service workers have been suspended), for the shell alone, with two small extensions (a content
# script on every page, a service worker), and with four (those two, a service worker that its
# content script asks on every page, a background page of version 2). bench/extensions_measure.py
# does the measuring.
#
#     bench/extensions.sh [build folder]        (default: build-bench, configured as Release)
#
# RUNS (default 5) first starts of each after WARMUP (default 1) rounds; LATER (default 45)
# seconds after the load the memory is read again; VERBOSE=1 prints every run. Without
# compositing, as the engine tests run.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build-bench}"

source "$root/bench/common.sh"
build_targets bench_startup_shell bench_http_server
# The shell's page, from the start-up benchmark's server.
start_page_server
mkdir -p "$work/two" "$work/four"
cp -r "$root/bench/extensions/marker" "$root/bench/extensions/worker" "$work/two/"
cp -r "$root/bench/extensions/marker" "$root/bench/extensions/worker" "$root/bench/extensions/second" \
  "$root/bench/extensions/classic" "$work/four/"
start_xvfb

export NO_AT_BRIDGE=1 WEBKIT_DISABLE_COMPOSITING_MODE=1
verbose=()
[ -n "${VERBOSE:-}" ] && verbose=(--verbose)
echo "WebKitGTK $(pkg-config --modversion webkit2gtk-4.1), $(nproc) CPUs, $(uname -r), load average $(cut -d' ' -f1-3 /proc/loadavg)"
dbus-run-session -- python3 "$root/bench/extensions_measure.py" --shell "$build/bench/bench_startup_shell" \
  --identifier "$identifier" --extensions "two=$work/two" --extensions "four=$work/four" --runs "${RUNS:-5}" \
  --warmup "${WARMUP:-1}" --later "${LATER:-45}" "${verbose[@]}" 2>"$work/bus.log" || { cat "$work/bus.log" >&2; exit 1; }
echo "load average at the end $(cut -d' ' -f1-3 /proc/loadavg)"
