#!/usr/bin/env bash
# Installs what is missing, builds, and runs the demo.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

bash "$root/scripts/build.sh" release
build="$root/build/release"
"$build/examples/module_demo" "$build/server/module/libzelmsxml.so"
