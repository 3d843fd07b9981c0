#!/usr/bin/env bash
# Downloads 256 MiB and 1 GiB files from a local server with curl's command-line tool and with the
# shell: the real program, under Xvfb, whose page calls the `download_file` command. Prints the
# throughput of both and the memory of the program's process during its download.
#
#     bench/download.sh [build folder]        (default: build-bench, configured as Release)
#
# Each download of the shell is the first of a fresh start of the program, so its time, from the
# page's call to the answer, includes the set-up of the download module and its HTTP client.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build-bench}"
runs="${RUNS:-3}"

source "$root/bench/common.sh"
build_targets bench_download bench_http_server
# One X server for the program's window.
start_xvfb
export WEBKIT_DISABLE_COMPOSITING_MODE=1 NO_AT_BRIDGE=1

# Sparse files: the server's reads cost nothing, so the client side is what is measured.
sizes=(256 1024)
files=()
for size in "${sizes[@]}"; do
  truncate -s "${size}M" "$work/file-$size.bin"
  files+=("$work/file-$size.bin")
done

mkfifo "$work/hold"
"$build/bench/bench_http_server" "${files[@]}" <"$work/hold" >"$work/port" &
exec 4>"$work/hold"
for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
port="$(head -n1 "$work/port")"
mkdir -p "$work/out"

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-8s %12s %12s %7s %18s %16s\n' size "curl MiB/s" "trov MiB/s" ratio "trov memory growth" "trov peak RSS"
for size in "${sizes[@]}"; do
  url="http://127.0.0.1:$port/file-$size.bin"
  curl_speeds=()
  trov_speeds=()
  growth_values=()
  rss_values=()
  for _ in $(seq "$runs"); do
    bytes_per_s="$(curl -s -o "$work/out/curl.bin" -w '%{speed_download}' "$url")"
    rm -f "$work/out/curl.bin"
    curl_speeds+=("$(awk -v b="$bytes_per_s" 'BEGIN { printf "%.1f", b / 1048576 }')")

    line="$("$build/bench/bench_download" "$url" 2>"$work/program.log")" || { cat "$work/program.log" >&2; exit 1; }
    trov_speeds+=("$(sed -E 's/.*mib_per_s=([0-9.]+).*/\1/' <<<"$line")")
    growth_values+=("$(sed -E 's/.*peak_growth_kib=(-?[0-9]+).*/\1/' <<<"$line")")
    rss_values+=("$(sed -E 's/.*peak_rss_kib=([0-9]+).*/\1/' <<<"$line")")
  done
  c="$(printf '%s\n' "${curl_speeds[@]}" | median)"
  t="$(printf '%s\n' "${trov_speeds[@]}" | median)"
  g="$(printf '%s\n' "${growth_values[@]}" | sort -n | tail -n1)"
  r="$(printf '%s\n' "${rss_values[@]}" | sort -n | tail -n1)"
  printf '%-8s %12s %12s %7s %14s KiB %12s KiB\n' "${size}MiB" "$c" "$t" "$(awk -v a="$t" -v b="$c" 'BEGIN { printf "%.2f", a / b }')" "$g" "$r"
done
echo "medians of $runs runs; memory: the largest of the runs, the growth over the program's resident memory just before the call"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
