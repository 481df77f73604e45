#!/usr/bin/env bash
# Generates the API reference of include/ with Doxygen into
# build/release/docs/html. Fails on any Doxygen warning, such as a public
# declaration without a comment.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build/release" --target docs
echo "API reference: $root/build/release/docs/html/index.html"
