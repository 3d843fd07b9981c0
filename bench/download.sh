#!/usr/bin/env bash
# Downloads 256 MiB and 1 GiB files from a local server with curl's command-line tool and with the
# shell's download task, and prints the throughput of both and the peak memory of ours.
#
#     bench/download.sh [build folder]        (default: build-bench, configured as Release)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build-bench}"
runs="${RUNS:-3}"

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target bench_download bench_http_server -j4 >/dev/null

work="$(mktemp -d)"
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Sparse files: the server's reads cost nothing, so the client side is what is measured.
sizes=(256 1024)
files=()
for size in "${sizes[@]}"; do
  truncate -s "${size}M" "$work/file-$size.bin"
  files+=("$work/file-$size.bin")
done

mkfifo "$work/hold"
"$build/bench/bench_http_server" "${files[@]}" <"$work/hold" >"$work/port" &
server_pid=$!
exec 3>"$work/hold"
for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
port="$(head -n1 "$work/port")"
mkdir -p "$work/out"

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

printf '%-8s %14s %14s %7s %14s\n' size "curl MiB/s" "trov MiB/s" ratio "trov peak RSS"
for size in "${sizes[@]}"; do
  url="http://127.0.0.1:$port/file-$size.bin"
  curl_speeds=()
  trov_speeds=()
  rss_values=()
  for _ in $(seq "$runs"); do
    bytes_per_s="$(curl -s -o "$work/out/curl.bin" -w '%{speed_download}' "$url")"
    rm -f "$work/out/curl.bin"
    curl_speeds+=("$(awk -v b="$bytes_per_s" 'BEGIN { printf "%.1f", b / 1048576 }')")

    line="$("$build/bench/bench_download" "$url" "$work/out")"
    trov_speeds+=("$(sed -E 's/.*mib_per_s=([0-9.]+).*/\1/' <<<"$line")")
    rss_values+=("$(sed -E 's/.*peak_rss_kib=([0-9]+).*/\1/' <<<"$line")")
  done
  c="$(printf '%s\n' "${curl_speeds[@]}" | median)"
  t="$(printf '%s\n' "${trov_speeds[@]}" | median)"
  r="$(printf '%s\n' "${rss_values[@]}" | sort -n | tail -n1)"
  printf '%-8s %14s %14s %7s %11s KiB\n' "${size}MiB" "$c" "$t" "$(awk -v a="$t" -v b="$c" 'BEGIN { printf "%.2f", a / b }')" "$r"
done
exec 3>&-
