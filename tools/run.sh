#!/usr/bin/env bash
# Builds the optimised program and runs the machine headless on its built-in defaults.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/tools/setup-deps.sh"
build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPSX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target psx_run
"$build/devtools/psx_run" "$@"
