#!/bin/bash
# usage: bench/cast/run.sh BUILD_DIR   (after scripts/test-services.sh's services_start)
# Runs bench_cast in a network namespace of its own (tests/cast/innetns.sh) with an Icecast of
# its own in there, as the one of the test services is out of the namespace's reach; the
# station is that Icecast's live MP3 mount.
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
bench=$(realpath "$1/bench/cast/bench_cast")
exec "$root/tests/cast/innetns.sh" bash -c '
  source "$0/scripts/test-services.sh"; source "$0/scripts/stream-services.sh"
  ZUNO_TEST_ROOT=$(mktemp -d); mkdir -p "$ZUNO_TEST_ROOT/log"
  trap "stream_services_stop; rm -rf $ZUNO_TEST_ROOT" EXIT
  stream_services_start >/dev/null && "$1" "$ZUNO_TEST_ICECAST/tone.mp3"' "$root" "$bench"
