#!/usr/bin/env bash
# Installs a build into a temporary prefix, builds the consumer programs of
# tests/install/consumer (the client layer's among them) and the example
# client of examples/client against it, once with find_package and once with
# pkg-config, runs them and compares what they print with the expected text.
#   install_test.sh BUILD_DIR CXX_COMPILER [sanitize]
# Only the consumers are configured and built; the project's build is reused.
# Every directory is below one mkdtemp directory (mode 0700), which the
# runtime trusts to load the module from.
set -euo pipefail
build=$1
compiler=$2
flavour=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
client_source=$(cd "$here/../../examples/client" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

flags=()
if [ "$flavour" = sanitize ]; then
  flags=(-fsanitize=address,undefined -fno-omit-frame-pointer)
fi

cmake --install "$build" --prefix "$prefix" >"$work/install.log"

passed=0

# Runs a program in the directory $work/run-NAME with the registry
# $work/registry-NAME/registry.reg (fresh unless an earlier run of the same
# NAME made it) and compares its output with the expected file.
check() {
  local name=$1 expected=$2
  shift 2
  mkdir -p "$work/registry-$name" "$work/run-$name"
  if ! (cd "$work/run-$name" &&
    ZEL_REGISTRY="$work/registry-$name/registry.reg" "$@" >"$work/$name.out" 2>"$work/$name.err"); then
    echo "$name failed:" >&2
    cat "$work/$name.out" "$work/$name.err" >&2
    exit 1
  fi
  diff -u "$expected" "$work/$name.out"
  passed=$((passed + 1))
}

# check_client NAME PROGRAM [MODULE]: the client's first run registers the
# module; a second run with the same registry finds the registration and
# says nothing on standard error. Both save into and load from ./store.
check_client() {
  local name=$1 program=$2
  shift 2
  check "$name" "$here/expected_client.txt" "$program" store "$@"
  grep -q '^client: registered ' "$work/$name.err"
  check "$name" "$here/expected_client.txt" "$program" store "$@"
  if [ -s "$work/$name.err" ]; then
    echo "$name: second run wrote to standard error:" >&2
    cat "$work/$name.err" >&2
    exit 1
  fi
  test -f "$work/run-$name/store/index.xml" -a -f "$work/run-$name/store/Part.xml"
}

generator=()
if command -v ninja >/dev/null; then generator=(-G Ninja); fi
cmake -S "$here/consumer" -B "$work/cmake-build" "${generator[@]}" \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_COMPILER="$compiler" \
  -DCMAKE_CXX_FLAGS="${flags[*]}" >"$work/configure.log"
cmake --build "$work/cmake-build" >"$work/build.log"
check cmake "$here/expected_consumer.txt" "$work/cmake-build/consumer"
check linked "$here/expected_linked.txt" "$work/cmake-build/linked"
check layer "$here/expected_layer.txt" "$work/cmake-build/layer" store

cmake -S "$client_source" -B "$work/client-build" "${generator[@]}" \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_COMPILER="$compiler" \
  -DCMAKE_CXX_FLAGS="${flags[*]}" >"$work/client-configure.log"
cmake --build "$work/client-build" >"$work/client-build.log"
check_client client "$work/client-build/client"

# A failure is one line with the status in hexadecimal and exit status 1: a
# store directory below a regular file cannot be made (ENOTDIR).
status=0
ZEL_REGISTRY="$work/registry-client/registry.reg" "$work/client-build/client" \
  "$work/install.log/store" >/dev/null 2>"$work/client-failure.err" || status=$?
if [ "$status" != 1 ] ||
  ! grep -qx 'client: creating .* failed with 0x80070003' "$work/client-failure.err" ||
  [ "$(wc -l <"$work/client-failure.err")" != 1 ]; then
  echo "client failure: exit status $status, standard error:" >&2
  cat "$work/client-failure.err" >&2
  exit 1
fi
passed=$((passed + 1))

pc_file=$(find "$prefix" -name zelxml.pc)
export PKG_CONFIG_PATH=$(dirname "$pc_file")
libdir=$(pkg-config --variable=libdir zelxml)
module=$(pkg-config --variable=module zelxml)
# shellcheck disable=SC2046 # pkg-config prints several flags
"$compiler" -std=c++20 "${flags[@]}" "$here/consumer/consumer.cpp" -o "$work/pc-consumer" \
  -DZELXML_MODULE_FILE="\"$module\"" $(pkg-config --cflags --libs zelxml) \
  -Wl,-rpath,"$libdir"
check pkg-config "$here/expected_consumer.txt" "$work/pc-consumer"

# The client with the plain pkg-config line; without the CMake package it
# has no compiled-in module path and is told the module on the command line.
# shellcheck disable=SC2046 # pkg-config prints several flags
"$compiler" -std=c++20 "${flags[@]}" "$client_source/client.cpp" -o "$work/pc-client" \
  $(pkg-config --cflags --libs zelxml) -Wl,-rpath,"$libdir"
check_client pkg-config-client "$work/pc-client" "$module"

# The client layer with pkg-config, without the module: it registers the
# module and goes through the registry.
# shellcheck disable=SC2046 # pkg-config prints several flags
"$compiler" "${flags[@]}" "$here/consumer/layer.cpp" -o "$work/pc-layer" \
  $(pkg-config --cflags --libs zelxml-client) -ldl -Wl,-rpath,"$libdir"
check pkg-config-layer "$here/expected_layer.txt" "$work/pc-layer" store "$module"
# An older standard is refused with a clear message.
if echo '#include <zelxml/client.h>' |
  "$compiler" -std=c++17 -x c++ -fsyntax-only -I"$prefix/include" - 2>"$work/cxx17.err"; then
  echo "zelxml/client.h compiled as C++17" >&2
  exit 1
fi
grep -q 'zelxml/client.h needs C++20' "$work/cxx17.err"
passed=$((passed + 1))

# The tool: in bin/, with its man page and bash completion, and running
# from PATH as the README shows.
for file in bin/zelxml share/man/man1/zelxml.1 share/bash-completion/completions/zelxml; do
  if [ ! -s "$prefix/$file" ]; then
    echo "not installed: $file" >&2
    exit 1
  fi
done
if ! PATH="$prefix/bin:$PATH" zelxml --help >"$work/tool-help.out" ||
  ! grep -q '^Exit status: 0 when done' "$work/tool-help.out" ||
  ! grep -q '^\.SS dump$' "$prefix/share/man/man1/zelxml.1"; then
  echo "the installed zelxml or its man page is not whole:" >&2
  cat "$work/tool-help.out" >&2
  exit 1
fi
mkdir -p "$work/run-tool"
if ! (cd "$work/run-tool" && export PATH="$prefix/bin:$PATH" ZEL_REGISTRY="$work/run-tool/registry.reg" &&
  zelxml demo plant >demo.out && zelxml show plant/index.xml >show.out &&
  zelxml check plant/index.xml >check.out); then
  echo "the README's commands fail from PATH:" >&2
  cat "$work/run-tool/"*.out >&2
  exit 1
fi
bash -c "source '$prefix/share/bash-completion/completions/zelxml' && complete -p zelxml" >/dev/null
passed=$((passed + 1))

echo "install test: $passed passed, 0 failed"
