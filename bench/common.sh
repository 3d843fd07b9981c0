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

# start_page_server: serves the start-up benchmark's page until the script ends. The shell's
# start-up program packages the application folder with its first window opening a page of
# 127.0.0.1 (bench/CMakeLists.txt); this runs bench_http_server (built by the caller) on that port
# with the folder's web content. It sets `url`, the page, and exports BENCH_PAGE_COLOUR, the
# page's own background (the --bg of its style sheet): the first frame that shows it is the first
# frame of the page.
start_page_server() {
  local app="$build/bench/startup_app"
  url="$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["windows"][0]["url"])' "$app/trov.json")"
  local port
  port="$(python3 -c 'import sys, urllib.parse; print(urllib.parse.urlsplit(sys.argv[1]).port)' "$url")"
  export BENCH_PAGE_COLOUR="${BENCH_PAGE_COLOUR:-#f4f7f6}"
  # The server runs until its standard input, a pipe the script holds open, closes.
  mkfifo "$work/page-server-hold"
  "$build/bench/bench_http_server" --port "$port" "$app/dist" <"$work/page-server-hold" >"$work/page-server-port" \
    2>"$work/page-server.log" &
  local server=$!
  exec 5>"$work/page-server-hold"
  for _ in $(seq 50); do
    [ -s "$work/page-server-port" ] && return 0
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
  done
  cat "$work/page-server.log" >&2
  echo "the page server did not start on port $port" >&2
  exit 1
}
