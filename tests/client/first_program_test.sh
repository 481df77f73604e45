#!/usr/bin/env bash
# Runs the first program in a fresh directory and compares what it prints.
#   first_program_test.sh PROGRAM EXPECTED
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && ZEL_REGISTRY="$work/registry.reg" "$1" >out.txt)
diff -u "$2" "$work/out.txt"
test -f "$work/plant/index.xml" -a -f "$work/plant/Pump.xml" -a -f "$work/plant/Pump.Objects.xml"
