# What the benchmark scripts under Xvfb share; sourced with `root` and `build` set. It builds the
# targets, makes a work folder removed on exit, and starts one X server for every run.

# Quiet when the build succeeds, its whole output when it fails.
quietly() {
  local output
  if ! output="$("$@" 2>&1)"; then
    printf '%s\n' "$output" >&2
    exit 1
  fi
}

# build_targets <target>...: in `build`, configured as Release when it is not configured yet.
build_targets() {
  if [ ! -f "$build/CMakeCache.txt" ]; then
    quietly cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
  fi
  quietly cmake --build "$build" --target "$@" -j4
}

work="$(mktemp -d)"
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

identifier="$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["identifier"])' "$root/app/shell.json")"

# start_xvfb: one X server for every run, large enough for the 1200x780 window, in 24-bit colour;
# exports its DISPLAY.
start_xvfb() {
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
  [ -s "$work/display" ] || { cat "$work/xvfb.log" >&2; echo "Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$(head -n1 "$work/display")"
}
