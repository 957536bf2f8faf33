#!/usr/bin/env bash
# Builds the optimised program and runs the machine headless. With no arguments it boots the
# stand-in BIOS with the build's sample program for 60 frames, printing the guest's TTY lines.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/tools/setup-deps.sh"
build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPSX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target psx_run
if [ $# -eq 0 ]; then
  set -- --frames 60 --tty
fi
"$build/devtools/psx_run" "$@"
