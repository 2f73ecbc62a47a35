#!/usr/bin/env bash
# Loads the demo shop with wrk (on the in-memory store; CONFIG=postgres.yaml or sqlite.yaml picks
# another configuration of examples/demo, PostgreSQL reading its URL from VDE_PG_URL): each URL
# for DURATION (10 s) at 16 and at 256 connections, printing requests/s and p99; /health runs in
# the same pass. Prints the server's resident memory after the start and after the runs, one
# connection's cost per row of a 1000-row page, and the SQLite prepared-statement baseline for the
# same reads.
# PROFILE=1 adds a profile of the slowest URL at 16 connections (perf, else callgrind).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${BUILD_DIR:-$root/build-release}
duration=${DURATION:-10s}
jobs=${JOBS:-4}
config=${CONFIG:-config.yaml}
cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-Release} >/dev/null
cmake --build "$build_dir" -j"$jobs" --target vorel-dezedor-server vorel_sqlite_baseline >/dev/null
"$root/scripts/demo-seed"

work=$(mktemp -d)
pid=
trap '[[ -n $pid ]] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
sed -e 's/^listen: .*/listen: 127.0.0.1:0/' -e "s#^      - definitions\$#      - $root/examples/demo/definitions#" \
  -e "s#^    seed: seed.json\$#    seed: $root/examples/demo/seed.json#" -e 's/^  format: text$/  format: text\n  level: warn/' \
  "$root/examples/demo/$config" >"$work/config.yaml"
echo "$work/demo-shop.db" >"$work/sqlite.url"

start_server() {  # [wrapper...]
  "$@" "$build_dir/vorel-dezedor-server/vorel-dezedor-server" -c "$work/config.yaml" >"$work/out" 2>"$work/err" &
  pid=$!
  for _ in $(seq 1200); do grep -q listening "$work/out" && break; sleep 0.05; done
  address=$(sed -n 's/.*listening on http:\/\/\([^ ]*\).*/\1/p' "$work/out")
  [[ -n $address ]] || { cat "$work/err" >&2; exit 1; }
}
rss_mb() { awk '/VmRSS/ {printf "%.1f", $2 / 1024}' "/proc/$pid/status"; }

urls=(
  '/Products?$top=50'
  '/Products?$filter=UnitPrice%20gt%2050%20and%20CategoryID%20eq%203&$select=ProductName,UnitPrice&$orderby=UnitPrice%20desc&$top=20'
  '/Orders?$expand=OrderDetails&$top=20'
  '/Products?$count=true&$top=1'
  '/$metadata'
  '/health'
)

start_server
echo "server at http://$address/ rss_after_start_mb=$(rss_mb)"
for url in "${urls[@]}"; do
  code=$(curl -s -o /dev/null -w '%{http_code}' "http://$address$url")
  [[ $code == 200 ]] || { echo "status $code for $url" >&2; exit 1; }
done
slowest=
slowest_rps=
for connections in 16 256; do
  for url in "${urls[@]}"; do
    result=$(wrk -t 8 -c "$connections" -d "$duration" --latency "http://$address$url")
    rps=$(awk '/Requests\/sec/ {print $2}' <<<"$result")
    p99=$(awk '$1 == "99%" {print $2}' <<<"$result")
    errors=$(awk '/Non-2xx|Socket errors/ {print}' <<<"$result" | tr '\n' ' ')
    echo "connections=$connections url=$url requests/s=$rps p99=$p99 ${errors}"
    if [[ $connections == 16 && $url != /health && ( -z $slowest_rps || $(awk -v a="$rps" -v b="$slowest_rps" 'BEGIN {print (a < b)}') == 1 ) ]]; then
      slowest=$url
      slowest_rps=$rps
    fi
  done
done
echo "rss_after_runs_mb=$(rss_mb)"

# One connection, one thread: the cost of a row when the page is large.
for top in 1 1000; do
  result=$(wrk -t 1 -c 1 -d 5s "http://$address/Products?\$top=$top")
  rps=$(awk '/Requests\/sec/ {print $2}' <<<"$result")
  echo "one connection url=/Products?\$top=$top requests/s=$rps us/read=$(awk -v r="$rps" 'BEGIN {printf "%.1f", 1e6 / r}')"
  eval "rps_$top=$rps"
done
awk -v a="$rps_1" -v b="$rps_1000" 'BEGIN {printf "server ns/row (1000-row page minus 1-row page) = %.0f\n", (1e9 / b - 1e9 / a) / 999}'
"$build_dir/bench/vorel_sqlite_baseline" "$root/examples/demo/data/schema.sql" "$root/examples/demo/data/data.sql" 2

if [[ ${PROFILE:-0} == 1 ]]; then
  # perf samples the clock (hardware counters may be missing in a virtual machine); without perf,
  # callgrind on a restarted server.
  echo "profiling $slowest"
  if perf record -e cpu-clock -g -o "$work/perf.data" -p "$pid" -- sleep 5 >/dev/null 2>&1 &
    wrk -t 2 -c 4 -d 6s "http://$address$slowest" >/dev/null; wait $!; then
    perf report -i "$work/perf.data" --no-children --stdio 2>/dev/null | grep -E '^ +[0-9.]+%' | cut -c1-160 | head -30 || true
  else
    kill "$pid"; wait "$pid" 2>/dev/null || true
    start_server valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" --dump-instr=no
    for _ in $(seq 200); do curl -s -o /dev/null "http://$address$slowest"; done
    kill -INT "$pid"; wait "$pid" 2>/dev/null || true
    pid=
    callgrind_annotate --inclusive=no "$work/callgrind.out" 2>/dev/null | head -40 || true
  fi
fi
