#!/usr/bin/env bash
# Stops a PostgreSQL database under wrk load and starts it again: the server must keep answering
# (503 with Retry-After while the database is away), stay flat in memory and serve 200 again
# without a restart. Starts a throw-away PostgreSQL server of its own (scripts/pg-test-server.sh)
# and a Build of the server; prints the request counts and the resident memory at each step.
# Knobs: BUILD_DIR (build), PG_PORT (25470), LOAD (30, seconds of load), DOWN (10, seconds the
# database is stopped), CONNECTIONS (16).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${BUILD_DIR:-$root/build}
port=${PG_PORT:-25470}
load=${LOAD:-30}
down=${DOWN:-10}
connections=${CONNECTIONS:-16}
pg_dir=/tmp/vde-pg-outage-$port
work=$(mktemp -d)
pid=

pg() { VDE_PG_PORT=$port VDE_PG_DIR=$pg_dir VDE_PG_SSL=0 bash "$root/scripts/pg-test-server.sh" "$@"; }
bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
pg_ctl() { if [ "$(id -u)" = 0 ]; then runuser -u postgres -- "$bin/pg_ctl" "$@"; else "$bin/pg_ctl" "$@"; fi; }
rss() { awk '/VmRSS/ {print $2 " kB"}' "/proc/$pid/status"; }
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null; pg stop >/dev/null 2>&1 || true; rm -rf "$work"; }
trap cleanup EXIT

pg start >/dev/null
mkdir -p "$work/defs"
cat >"$work/defs/categories.ds.yaml" <<'YAML'
id: Categories
fields:
  - {name: id, type: sequence, primaryKey: true}
  - {name: name, type: text, length: 60}
YAML
python3 -c "import json; print(json.dumps({'Categories': [{'id': i, 'name': 'category %d' % i} for i in range(1, 201)]}))" \
  >"$work/seed.json"
cat >"$work/config.yaml" <<YAML
listen: 127.0.0.1:0
disable_update_check: true
services:
  shop: {root: /shop, datasources: ["$work/defs"], seed: "$work/seed.json", security: {default: open}}
databases:
  main: {kind: postgres, url_env: OUTAGE_PG_URL, setup: recreate, retry: {initial: 200ms, max: 1s}}
health: {ping_interval_seconds: 1}
log: {level: error}
YAML
OUTAGE_PG_URL=postgresql://vde_test:vde_test_pw@127.0.0.1:$port/vde_test \
  "$build_dir/vorel-dezedor-server/vorel-dezedor-server" -c "$work/config.yaml" >"$work/out" 2>"$work/err" &
pid=$!
for _ in $(seq 200); do grep -q listening "$work/out" && break; sleep 0.05; done
address=$(sed -n 's/.*listening on http:\/\/\([^ ]*\).*/\1/p' "$work/out")
[ -n "$address" ] || { echo "the server did not start:" >&2; cat "$work/err" >&2; exit 1; }
url="http://$address/shop/Categories?\$top=20"

echo "before load: $(rss)"
wrk -t 2 -c "$connections" -d "${load}s" "$url" >"$work/wrk" &
load_pid=$!
sleep $(((load - down) / 2))
echo "database stopped under load: $(rss)"
pg_ctl -D "$pg_dir/data" -m fast -w stop >/dev/null
sleep "$down"
echo "while down: $(rss); $(curl -s -o /dev/null -w '%{http_code}' "$url") with Retry-After $(curl -s -D - -o /dev/null "$url" | tr -d '\r' | sed -n 's/^Retry-After: //Ip')"
pg_ctl -D "$pg_dir/data" -l "$pg_dir/server.log" -w start >/dev/null
wait "$load_pid"
echo "after the load: $(rss); $(curl -s -o /dev/null -w '%{http_code}' "$url") once the database is back"
grep -E 'requests in|Non-2xx|Socket errors|Requests/sec' "$work/wrk"
