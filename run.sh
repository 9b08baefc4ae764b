#!/usr/bin/env bash
# Installs what is missing, builds, and starts the player from its program folder build/bin/.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZUNO_BUILD_TESTS=OFF \
    -DZUNO_SPLIT_DEBUG_INFO=ON >/dev/null
cmake --build build
exec build/bin/zunoradio "$@"
