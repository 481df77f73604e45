#!/usr/bin/env bash
# Installs what is missing, builds the tool (and the libraries it links) and
# runs the demo: zelxml builds a small sample store, saves it, loads it again
# into a second storage and prints it.
#   scripts/demo.sh [DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build/release" --target zelxml
"$root/build/release/tools/zelxml/zelxml" demo "$@"
