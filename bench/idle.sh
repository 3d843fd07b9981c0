#!/usr/bin/env bash
# What an idle window costs: wake-ups per second and CPU time per minute of the program and of its
# web and network processes, measured from /proc while nothing happens (bench/idle_measure.py does
# the measuring). Beside a bare WebKitGTK window showing the same page it runs the shell without
# extensions, with two ordinary extensions (a content script on every page, a service worker),
# and with an extension that has a settings page, on its first start and on a later one.
#
#     bench/idle.sh [build folder]        (default: build-bench, configured as Release)
#
# RUNS (default 2) rounds; each run settles SETTLE seconds (default 40) after the page's load,
# then is measured over WINDOW seconds (default 60); ONLY=shell,extensions runs only those
# programs; VERBOSE=1 prints every run with its busiest threads. Without compositing unless
# COMPOSITING=1.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build-bench}"

source "$root/bench/common.sh"
build_targets bench_startup_shell bench_startup_minimal bench_http_server
# The shell and the bare window show the same page of the same server.
start_page_server
mkdir -p "$work/two" "$work/settings"
cp -r "$root/bench/extensions/marker" "$root/bench/extensions/worker" "$work/two/"
# The engine tests' extension with a settings page and a service worker.
cp -r "$root/tests/engine/extensions/settled" "$work/settings/"
start_xvfb

export NO_AT_BRIDGE=1
if [ -z "${COMPOSITING:-}" ]; then
  export WEBKIT_DISABLE_COMPOSITING_MODE=1
fi
verbose=()
[ -n "${VERBOSE:-}" ] && verbose=(--verbose)
echo "WebKitGTK $(pkg-config --modversion webkit2gtk-4.1), $(nproc) CPUs, $(uname -r), load average $(cut -d' ' -f1-3 /proc/loadavg)," \
  "$([ -n "${COMPOSITING:-}" ] && echo with compositing || echo WEBKIT_DISABLE_COMPOSITING_MODE=1)"
dbus-run-session -- python3 "$root/bench/idle_measure.py" --shell "$build/bench/bench_startup_shell" \
  --minimal "$build/bench/bench_startup_minimal" --page "$url" --identifier "$identifier" \
  --extensions "$work/two" --settings "$work/settings" --runs "${RUNS:-2}" --settle "${SETTLE:-40}" \
  --window "${WINDOW:-60}" --only "${ONLY:-}" "${verbose[@]}" 2>"$work/bus.log" || { cat "$work/bus.log" >&2; exit 1; }
echo "load average at the end $(cut -d' ' -f1-3 /proc/loadavg)"
