# The local AT Protocol network (PLC directory, PDS, App View) that the
# Bluesky tests talk to, with the PostgreSQL cluster its App View needs.
# Sourced by scripts/test (and by tests/atproto/capture.sh).
#
#   session_start_atproto DIR   installs the harness's node_modules when
#                               missing or out of date (npm ci), starts a
#                               fresh PostgreSQL cluster and the network on
#                               127.0.0.1 and exports
#                                 QUELTO_ATPROTO_PDS_URL
#                                 QUELTO_ATPROTO_APPVIEW_URL
#                                 QUELTO_ATPROTO_PLC_URL
#                                 QUELTO_REQUIRE_ATPROTO=1
#   session_stop_atproto        stops the network and PostgreSQL by pid and
#                               removes their files
#
# Set QUELTO_NO_ATPROTO=1 to run without the network (the Bluesky network
# tests then skip).

ATPROTO_HARNESS="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../../tests/atproto" && pwd)"
ATPROTO_NODE_PID=""
ATPROTO_PG_DIR=""
ATPROTO_PG_PID=""
ATPROTO_TMP=""

atproto_log() { echo "[atproto] $*"; }

# Runs a PostgreSQL tool as the postgres user when we are root (the server
# refuses to run as root), else as ourselves.
atproto_as_pg() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

atproto_pg_bin() {
  local d
  for d in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V -r); do
    if [ -x "$d/initdb" ] && [ -x "$d/pg_ctl" ]; then
      echo "$d"
      return 0
    fi
  done
  if command -v initdb >/dev/null && command -v pg_ctl >/dev/null; then
    dirname "$(command -v initdb)"
    return 0
  fi
  return 1
}

atproto_free_port() {
  node -e 'const s=require("net").createServer();s.listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})'
}

# npm ci when node_modules is missing or was installed from another lock
# file or Node version. QUELTO_ATPROTO_NODE_MODULES_CACHE may name a folder
# that keeps a copy between clones on one machine.
atproto_install() {
  local stamp_want stamp_file="$ATPROTO_HARNESS/node_modules/.quelto-stamp"
  stamp_want="$(node --version) $(sha256sum "$ATPROTO_HARNESS/package-lock.json" | cut -d' ' -f1)"
  if [ -f "$stamp_file" ] && [ "$(cat "$stamp_file")" = "$stamp_want" ]; then
    return 0
  fi
  local cache="${QUELTO_ATPROTO_NODE_MODULES_CACHE:-}"
  if [ -n "$cache" ] && [ -f "$cache/node_modules/.quelto-stamp" ] &&
     [ "$(cat "$cache/node_modules/.quelto-stamp")" = "$stamp_want" ]; then
    atproto_log "node_modules from $cache"
    rm -rf "$ATPROTO_HARNESS/node_modules"
    cp -a "$cache/node_modules" "$ATPROTO_HARNESS/node_modules"
    return 0
  fi
  atproto_log "installing the harness (npm ci, about 2 minutes)"
  # node-gyp would download Node's headers for better-sqlite3; the machine
  # has no network but the registries, and the nodejs package ships them.
  if [ -f /usr/include/node/node.h ]; then
    export npm_config_nodedir=/usr
  fi
  (cd "$ATPROTO_HARNESS" && npm ci --no-audit --no-fund --loglevel=error) \
    >"${ATPROTO_TMP:-/tmp}/npm-ci.log" 2>&1 || {
      cat "${ATPROTO_TMP:-/tmp}/npm-ci.log" >&2
      return 1
    }
  echo "$stamp_want" >"$stamp_file"
  if [ -n "$cache" ]; then
    mkdir -p "$cache"
    rm -rf "$cache/node_modules"
    cp -a "$ATPROTO_HARNESS/node_modules" "$cache/node_modules"
  fi
}

atproto_start_postgres() {
  local bin port
  bin=$(atproto_pg_bin) || { echo "PostgreSQL (initdb, pg_ctl) not found" >&2; return 1; }
  # Outside the session folder: the postgres user must be able to reach it.
  ATPROTO_PG_DIR=$(mktemp -d /tmp/quelto-pg.XXXXXX)
  chmod 755 "$ATPROTO_PG_DIR"
  if [ "$(id -u)" -eq 0 ]; then chown postgres: "$ATPROTO_PG_DIR"; fi
  atproto_as_pg "$bin/initdb" -D "$ATPROTO_PG_DIR/data" -A trust -U postgres -E UTF8 \
    --no-instructions >"$ATPROTO_PG_DIR/initdb.log" 2>&1 || {
      cat "$ATPROTO_PG_DIR/initdb.log" >&2
      return 1
    }
  port=$(atproto_free_port)
  atproto_as_pg "$bin/pg_ctl" -D "$ATPROTO_PG_DIR/data" -l "$ATPROTO_PG_DIR/server.log" -w -t 60 \
    -o "-c listen_addresses=127.0.0.1 -c port=$port -c unix_socket_directories=$ATPROTO_PG_DIR -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=200" \
    start >"$ATPROTO_PG_DIR/pg_ctl.log" 2>&1 || {
      cat "$ATPROTO_PG_DIR/pg_ctl.log" "$ATPROTO_PG_DIR/server.log" >&2
      return 1
    }
  ATPROTO_PG_PID=$(head -n1 "$ATPROTO_PG_DIR/data/postmaster.pid")
  atproto_as_pg "$bin/createdb" -h 127.0.0.1 -p "$port" -U postgres quelto_appview
  export QUELTO_ATPROTO_PG_URL="postgresql://postgres@127.0.0.1:$port/quelto_appview"
  atproto_log "PostgreSQL on 127.0.0.1:$port (pid $ATPROTO_PG_PID)"
}

session_start_atproto() {
  local dir=$1
  if [ "${QUELTO_NO_ATPROTO:-0}" = "1" ]; then
    atproto_log "skipped (QUELTO_NO_ATPROTO=1)"
    return 0
  fi
  ATPROTO_TMP="$dir/atproto"
  mkdir -p "$ATPROTO_TMP/tmp"
  atproto_install || return 1
  atproto_start_postgres || return 1

  local out="$ATPROTO_TMP/network.out" i line=""
  (
    cd "$ATPROTO_HARNESS" &&
      exec env TMPDIR="$ATPROTO_TMP/tmp" REDIS_HOST=127.0.0.1 NODE_ENV=development \
        LOG_ENABLED=false node start.mjs
  ) >"$out" 2>"$ATPROTO_TMP/network.err" &
  ATPROTO_NODE_PID=$!
  for i in $(seq 1 600); do
    line=$(grep -m1 '^{"ready":true' "$out" 2>/dev/null || true)
    [ -n "$line" ] && break
    if ! kill -0 "$ATPROTO_NODE_PID" 2>/dev/null; then break; fi
    sleep 0.1
  done
  if [ -z "$line" ]; then
    echo "the AT Protocol network did not start:" >&2
    tail -n 40 "$ATPROTO_TMP/network.err" >&2
    return 1
  fi
  QUELTO_ATPROTO_PDS_URL=$(node -e 'console.log(JSON.parse(process.argv[1]).pds)' "$line")
  QUELTO_ATPROTO_APPVIEW_URL=$(node -e 'console.log(JSON.parse(process.argv[1]).appview)' "$line")
  QUELTO_ATPROTO_PLC_URL=$(node -e 'console.log(JSON.parse(process.argv[1]).plc)' "$line")
  export QUELTO_ATPROTO_PDS_URL QUELTO_ATPROTO_APPVIEW_URL QUELTO_ATPROTO_PLC_URL
  export QUELTO_REQUIRE_ATPROTO=1
  atproto_log "network up: PDS $QUELTO_ATPROTO_PDS_URL, App View $QUELTO_ATPROTO_APPVIEW_URL (pid $ATPROTO_NODE_PID)"
}

session_stop_atproto() {
  local i
  if [ -n "$ATPROTO_NODE_PID" ]; then
    kill -TERM "$ATPROTO_NODE_PID" 2>/dev/null || true
    for i in $(seq 1 50); do kill -0 "$ATPROTO_NODE_PID" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$ATPROTO_NODE_PID" 2>/dev/null || true
    wait "$ATPROTO_NODE_PID" 2>/dev/null || true
    ATPROTO_NODE_PID=""
  fi
  if [ -n "$ATPROTO_PG_PID" ]; then
    # Fast shutdown by the postmaster's own pid; its children follow it.
    kill -INT "$ATPROTO_PG_PID" 2>/dev/null || true
    for i in $(seq 1 100); do kill -0 "$ATPROTO_PG_PID" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$ATPROTO_PG_PID" 2>/dev/null || true
    ATPROTO_PG_PID=""
  fi
  if [ -n "$ATPROTO_PG_DIR" ]; then
    rm -rf "$ATPROTO_PG_DIR"
    ATPROTO_PG_DIR=""
  fi
  if [ -n "$ATPROTO_TMP" ]; then
    rm -rf "$ATPROTO_TMP/tmp"
  fi
  unset QUELTO_ATPROTO_PDS_URL QUELTO_ATPROTO_APPVIEW_URL QUELTO_ATPROTO_PLC_URL QUELTO_REQUIRE_ATPROTO
}
