#!/usr/bin/env bash
# Installs a build into a temporary prefix, builds the consumer programs of
# tests/install/consumer against it, once with find_package and once with
# pkg-config, runs them and compares what they print with the expected text.
#   install_test.sh BUILD_DIR CXX_COMPILER [sanitize]
# Only the consumer is configured and built; the project's build is reused.
set -euo pipefail
build=$1
compiler=$2
flavour=${3:-}
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

flags=()
if [ "$flavour" = sanitize ]; then
  flags=(-fsanitize=address,undefined -fno-omit-frame-pointer)
fi

cmake --install "$build" --prefix "$prefix" >"$work/install.log"

# Runs a consumer with a fresh registry and compares its output.
check() {
  local name=$1 expected=$2
  shift 2
  mkdir -p "$work/registry-$name"
  if ! ZEL_REGISTRY="$work/registry-$name/registry.reg" "$@" >"$work/$name.out"; then
    echo "$name failed:" >&2
    cat "$work/$name.out" >&2
    exit 1
  fi
  diff -u "$expected" "$work/$name.out"
}

generator=()
if command -v ninja >/dev/null; then generator=(-G Ninja); fi
cmake -S "$here/consumer" -B "$work/cmake-build" "${generator[@]}" \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_COMPILER="$compiler" \
  -DCMAKE_CXX_FLAGS="${flags[*]}" >"$work/configure.log"
cmake --build "$work/cmake-build" >"$work/build.log"
check cmake "$here/expected_consumer.txt" "$work/cmake-build/consumer"
check linked "$here/expected_linked.txt" "$work/cmake-build/linked"

pc_file=$(find "$prefix" -name zelxml.pc)
export PKG_CONFIG_PATH=$(dirname "$pc_file")
libdir=$(pkg-config --variable=libdir zelxml)
module=$(pkg-config --variable=module zelxml)
# shellcheck disable=SC2046 # pkg-config prints several flags
"$compiler" -std=c++20 "${flags[@]}" "$here/consumer/consumer.cpp" -o "$work/pc-consumer" \
  -DZELXML_MODULE_FILE="\"$module\"" $(pkg-config --cflags --libs zelxml) \
  -Wl,-rpath,"$libdir"
check pkg-config "$here/expected_consumer.txt" "$work/pc-consumer"

echo "install test: 3 passed, 0 failed"
