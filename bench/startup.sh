#!/usr/bin/env bash
# Times the start of a Release build, from launch to the listening line, over generated
# definitions: one definition of 1,000, 10,000 and 100,000 fields, an `inheritsFrom` chain of 400
# definitions and 2,000 definitions with a foreign key to one set. Start-up should grow about
# linearly with the definitions; a step that scans them once per field shows up here first.
#   SIZES="1000 10000 100000"  the field counts of the wide definition
#   NO_BUILD=1                 time the server already in BUILD_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${BUILD_DIR:-$root/build-release}
sizes=${SIZES:-1000 10000 100000}
[[ -n ${NO_BUILD:-} ]] || BUILD_DIR=$build_dir BUILD_TYPE=Release "$root/scripts/build" >/dev/null
server="$build_dir/vorel-dezedor-server/vorel-dezedor-server"

work=$(mktemp -d)
pid=
trap '[[ -n $pid ]] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT

# Writes a configuration serving the definitions under $1/defs.
configure() {
  cat >"$1/config.yaml" <<YAML
listen: 127.0.0.1:0
disable_update_check: true
services:
  bench: {root: /bench, datasources: [defs]}
databases:
  main: {kind: memory}
log: {level: warn}
YAML
}

# Starts the server on $1/config.yaml and prints the seconds until it listens.
time_start() {
  local out="$1/out" started ended
  started=$(date +%s%N)
  "$server" -c "$1/config.yaml" >"$out" 2>"$1/err" &
  pid=$!
  until grep -q listening "$out"; do
    if ! kill -0 "$pid" 2>/dev/null; then echo "the server ended: $(tail -1 "$1/err")" >&2; exit 1; fi
    sleep 0.01
  done
  ended=$(date +%s%N)
  kill "$pid"; wait "$pid" 2>/dev/null || true; pid=
  awk -v ns=$((ended - started)) 'BEGIN { printf "%.2f", ns / 1e9 }'
}

for fields in $sizes; do
  dir="$work/wide$fields"; mkdir -p "$dir/defs"; configure "$dir"
  awk -v n="$fields" 'BEGIN {
    print "id: Wide\nfields:\n  - {name: id, type: int, primaryKey: true}"
    for (i = 1; i < n; i++) printf "  - {name: f%d, type: text}\n", i
  }' >"$dir/defs/wide.ds.yaml"
  echo "shape=one-definition fields=$fields seconds=$(time_start "$dir")"
done

dir="$work/chain"; mkdir -p "$dir/defs"; configure "$dir"
for i in $(seq 0 399); do
  { echo "id: S$i"; ((i > 0)) && echo "inheritsFrom: S$((i - 1))"
    echo "fields:"; echo "  - {name: k$i, type: int, primaryKey: true}"; echo "  - {name: v$i, type: text}"; } \
    >"$dir/defs/s$i.ds.yaml"
done
echo "shape=inheritsFrom-chain definitions=400 seconds=$(time_start "$dir")"

dir="$work/keys"; mkdir -p "$dir/defs"; configure "$dir"
printf 'id: Target\nfields:\n  - {name: id, type: int, primaryKey: true}\n' >"$dir/defs/target.ds.yaml"
for i in $(seq 0 1999); do
  printf 'id: R%d\nfields:\n  - {name: id, type: int, primaryKey: true}\n  - {name: t, type: int, foreignKey: Target.id}\n' \
    "$i" >"$dir/defs/r$i.ds.yaml"
done
echo "shape=foreign-keys-to-one-set definitions=2000 seconds=$(time_start "$dir")"
