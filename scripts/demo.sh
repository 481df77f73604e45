#!/usr/bin/env bash
# Installs what is missing, builds, and runs the demo: zelxml builds a small
# sample store, saves it, loads it again into a second storage and prints it.
#   scripts/demo.sh [DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

bash "$root/scripts/build.sh" release
"$root/build/release/tools/zelxml/zelxml" demo "$@"
