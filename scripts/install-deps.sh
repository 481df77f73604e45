#!/usr/bin/env bash
# Installs the Debian packages the build needs, when they are missing.
# Runs apt-get through sudo when not run as root.
set -euo pipefail

# clang (clang++) and libclang-rt-14-dev (libFuzzer and the sanitizer run-times
# of clang) build the fuzz targets that CI runs; doxygen builds the API
# reference (scripts/docs.sh).
packages=(cmake ninja-build g++ pkg-config libpugixml-dev googletest libgtest-dev libgmock-dev
          libbenchmark-dev uuid-dev libcli11-dev nlohmann-json3-dev graphviz
          clang libclang-rt-14-dev doxygen)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  as_root=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
