#!/usr/bin/env bash
# Configures and builds the project into build/<flavour>.
#   scripts/build.sh [release|sanitize]
# Warnings are errors when CI is set.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
flavour=${1:-release}

options=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo)
case "$flavour" in
  release) ;;
  sanitize) options+=(-DZEL_SANITIZE=ON) ;;
  *) echo "unknown build flavour: $flavour" >&2; exit 2 ;;
esac
if [ -n "${CI:-}" ]; then
  options+=(-DZEL_WERROR=ON)
fi

bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build/$flavour" "${options[@]}" >/dev/null
cmake --build "$root/build/$flavour"
