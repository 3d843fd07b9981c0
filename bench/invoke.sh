#!/usr/bin/env bash
# The round trip of a page command through the shell's invoke channel, beside a bare script
# message handler in the same web view, under Xvfb.
#
#     bench/invoke.sh [build folder] [calls per path]     (default: build-bench, 20000)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build-bench}"
calls="${2:-20000}"

source "$root/bench/common.sh"
build_targets bench_invoke

export WEBKIT_DISABLE_COMPOSITING_MODE=1 NO_AT_BRIDGE=1
xvfb-run -a -s "-screen 0 1440x900x24" "$build/bench/bench_invoke" "$calls"
