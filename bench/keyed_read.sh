#!/usr/bin/env bash
# Loads the demo shop on the in-memory store with wrk: a keyed read, a 50-row page and /health,
# each for DURATION (10 s) at 16 and at 256 connections in one pass, printing requests/s and
# p99 of each. ROUNDS repeats the pass (the machine's load varies); the best round of each URL
# is printed last with the keyed read's share of /health's rate.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${BUILD_DIR:-$root/build-release}
duration=${DURATION:-10s}
rounds=${ROUNDS:-1}
jobs=${JOBS:-4}
cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-Release} >/dev/null
cmake --build "$build_dir" -j"$jobs" --target vorel-dezedor-server >/dev/null
"$root/scripts/demo-seed"

work=$(mktemp -d)
pid=
trap '[[ -n $pid ]] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
sed -e 's/^listen: .*/listen: 127.0.0.1:0/' -e "s#^      - definitions\$#      - $root/examples/demo/definitions#" \
  -e "s#^    seed: seed.json\$#    seed: $root/examples/demo/seed.json#" -e 's/^  format: text$/  format: text\n  level: warn/' \
  "$root/examples/demo/config.yaml" >"$work/config.yaml"
"$build_dir/vorel-dezedor-server/vorel-dezedor-server" -c "$work/config.yaml" >"$work/out" 2>"$work/err" &
pid=$!
for _ in $(seq 1200); do grep -q listening "$work/out" && break; sleep 0.05; done
address=$(sed -n 's/.*listening on http:\/\/\([^ ]*\).*/\1/p' "$work/out")
[[ -n $address ]] || { cat "$work/err" >&2; exit 1; }

urls=('/Products(7)' '/Products?$top=50' '/health')
for url in "${urls[@]}"; do
  code=$(curl -s -o /dev/null -w '%{http_code}' "http://$address$url")
  [[ $code == 200 ]] || { echo "status $code for $url" >&2; exit 1; }
done
declare -A best
for round in $(seq "$rounds"); do
  for connections in 16 256; do
    for url in "${urls[@]}"; do
      result=$(wrk -t 4 -c "$connections" -d "$duration" --latency "http://$address$url")
      rps=$(awk '/Requests\/sec/ {print $2}' <<<"$result")
      p99=$(awk '$1 == "99%" {print $2}' <<<"$result")
      echo "round=$round connections=$connections url=$url requests/s=$rps p99=$p99"
      key="$connections $url"
      if [[ -z ${best[$key]:-} || $(awk -v a="$rps" -v b="${best[$key]%% *}" 'BEGIN {print (a > b)}') == 1 ]]; then
        best[$key]="$rps $p99"
      fi
    done
  done
done
for connections in 16 256; do
  for url in "${urls[@]}"; do echo "best connections=$connections url=$url requests/s p99=${best["$connections $url"]}"; done
  awk -v k="${best["$connections /Products(7)"]%% *}" -v h="${best["$connections /health"]%% *}" -v c="$connections" \
    'BEGIN {printf "connections=%s keyed read / health = %.2f\n", c, (h > 0 ? k / h : 0)}'
done
