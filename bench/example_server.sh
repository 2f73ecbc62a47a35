# shellcheck shell=bash disable=SC2154,SC2034  # root and build_dir come from, address goes to, the sourcing script
# Sourced by the load scripts: builds Release into $build_dir, starts the server on a free port
# over the bundled example's definitions and a memory database, and sets `address` to its
# host:port. The server is stopped and its files removed when the sourcing script exits.
# Needs `root` and `build_dir` set.
BUILD_DIR=$build_dir BUILD_TYPE=Release "$root/scripts/build" >/dev/null

config=$(mktemp --suffix=.yaml)
out=$(mktemp)
pid=
trap 'kill "$pid" 2>/dev/null || true; rm -f "$config" "$out"' EXIT
cat >"$config" <<YAML
listen: 127.0.0.1:0
disable_update_check: true
services:
  bench: {root: /bench, datasources: ["$root/examples/basic/datasources"]}
databases:
  main: {kind: memory}
log: {level: warn}
YAML
"$build_dir/vorel-dezedor-server/vorel-dezedor-server" -c "$config" >"$out" 2>/dev/null &
pid=$!
for _ in $(seq 100); do grep -q listening "$out" && break; sleep 0.05; done
address=$(sed -n 's/.*listening on http:\/\/\([^ ]*\).*/\1/p' "$out")
