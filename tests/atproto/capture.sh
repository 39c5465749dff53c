#!/usr/bin/env bash
# Starts a fresh local AT Protocol network, records the answers that the
# Bluesky converter tests read (tests/data/bluesky/captured/) and stops it.
# Run again after changing capture.mjs or the pinned network version.
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$(pwd)
# shellcheck source=../../scripts/lib/session.d/atproto.sh
source scripts/lib/session.d/atproto.sh
STATE=$(mktemp -d /tmp/quelto-capture.XXXXXX)
trap 'session_stop_atproto; rm -rf "$STATE"' EXIT
session_start_atproto "$STATE"
node tests/atproto/capture.mjs "$ROOT/tests/data/bluesky/captured"
