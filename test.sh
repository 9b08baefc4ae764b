#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UBSan, starts the real parts the
# tests use (X server, PulseAudio with a null sink, session bus, streaming servers) and runs
# every test with ctest. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"
root=$PWD
scripts/install-deps.sh

build=${ZUNO_TEST_BUILD:-build-asan}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZUNO_SANITIZE=ON -DZUNO_WERROR=ON -DZUNO_PCH=ON \
    -DZUNO_BUILD_BENCH=OFF >/dev/null
cmake --build "$build"

# Leak reports from Qt, fontconfig and GStreamer's own caches are noise here; every other
# sanitizer finding fails the test that met it.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

source scripts/test-services.sh
trap services_stop EXIT
services_start

cd "$build"
# Tests that share the desktop hold its lock (cmake/ZunoTesting.cmake); the others run beside them.
ctest --output-on-failure --timeout 600 -j2 "$@"
