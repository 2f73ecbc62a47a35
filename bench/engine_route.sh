#!/usr/bin/env bash
# Compares a keyed read answered by the OData engine on the request pool with /health, which the
# connection's own thread answers, at 16 connections: each target is loaded ROUNDS times in turn
# and the script prints every run, then the best requests/s of each and their ratio. The keyed
# read crosses two threads per request (the connection's thread to a pool thread and back); the
# ratio shows what those hand-offs cost.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${BUILD_DIR:-$root/build-release}
duration=${DURATION:-5s}
rounds=${ROUNDS:-3}
connections=${CONNECTIONS:-16}
target=${TARGET:-'/bench/Products(7)'}
# shellcheck source=bench/example_server.sh
source "$root/bench/example_server.sh"
echo "status of $target: $(curl -s -o /dev/null -w '%{http_code}' "http://$address$target")"

best_health=0
best_target=0
for round in $(seq "$rounds"); do
  for path in /health "$target"; do
    result=$(wrk -t 4 -c "$connections" -d "$duration" --latency "http://$address$path")
    rps=$(awk '/Requests\/sec/ {print $2}' <<<"$result")
    p99=$(awk '$1 == "99%" {print $2}' <<<"$result")
    echo "round=$round target=$path connections=$connections requests/s=$rps p99=$p99"
    if [[ $path == /health ]]; then
      best_health=$(awk -v a="$best_health" -v b="$rps" 'BEGIN {print (b > a ? b : a)}')
    else
      best_target=$(awk -v a="$best_target" -v b="$rps" 'BEGIN {print (b > a ? b : a)}')
    fi
  done
done
awk -v h="$best_health" -v t="$best_target" \
  'BEGIN {printf "best /health=%.0f best target=%.0f ratio=%.2f\n", h, t, (h > 0 ? t / h : 0)}'
