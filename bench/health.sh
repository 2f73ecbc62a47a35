#!/usr/bin/env bash
# Loads a Release build with wrk at 16 and 256 connections and prints requests/s and p99 for
# /health and for service routes resolved by the OData engine over the bundled example's definitions
# (the read itself is not executed yet, so this measures the pipeline, the request pool and URL resolution).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${BUILD_DIR:-$root/build-release}
duration=${DURATION:-5s}
# shellcheck source=bench/example_server.sh
source "$root/bench/example_server.sh"

for target in /health /bench/Products '/bench/Products(7)' '/bench/Products?$filter=price%20gt%2010&$orderby=name&$top=5'; do
  for connections in 16 256; do
    result=$(wrk -t 8 -c "$connections" -d "$duration" --latency "http://$address$target")
    rps=$(awk '/Requests\/sec/ {print $2}' <<<"$result")
    p99=$(awk '$1 == "99%" {print $2}' <<<"$result")
    echo "target=$target connections=$connections requests/s=$rps p99=$p99"
  done
done
