#!/usr/bin/env bash
# Runs one fuzz target for a while:
#   fuzz/run.sh TARGET SECONDS
# TARGET is xml_document, temporary_file, class_file, index_file,
# f64_text, xml_split_document or store_calls. Builds the target with clang++ in
# build/fuzz (or $ZEL_FUZZ_BUILD) when needed, seeds its corpus from the golden files,
# the seeds of fuzz/seeds/TARGET/ and the regression corpus, and
# copies every input that crashed, leaked or hung into
# fuzz/regressions/TARGET/, which the normal test suite replays
# (tests/fuzz/regression_test.cpp).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
target=${1:?usage: fuzz/run.sh TARGET SECONDS}
seconds=${2:?usage: fuzz/run.sh TARGET SECONDS}
build=${ZEL_FUZZ_BUILD:-$root/build/fuzz}

# The golden files of a target are those with its root element.
case "$target" in
  xml_document) root_tag='<' ;;
  temporary_file) root_tag='<tarn' ;;
  class_file) root_tag='<zel>' ;;
  index_file) root_tag='<index ' ;;
  f64_text) root_tag='' ;;  # no golden files
  xml_split_document) root_tag='<zel>' ;;
  store_calls) root_tag='' ;;  # programs of calls, not files: no golden files
  *) echo "unknown target: $target" >&2; exit 2 ;;
esac

# Several targets may run at once; they build one after the other.
mkdir -p "$build"
(
  flock 9
  if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DZEL_BUILD_FUZZ=ON \
      -DZEL_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
  # The whole configuration, so that every layer is known to build with
  # clang and the fuzzers' instrumentation; its messages only on failure.
  if ! cmake --build "$build" >"$build/build.log" 2>&1; then
    grep -E "error|FAILED" "$build/build.log" | head -40 >&2
    exit 1
  fi
) 9>"$build/.build-lock"

corpus="$build/corpus/$target"
artifacts="$build/artifacts/$target"
regressions="$root/fuzz/regressions/$target"
mkdir -p "$corpus" "$artifacts" "$regressions"
rm -f "$artifacts"/crash-* "$artifacts"/leak-* "$artifacts"/timeout-* "$artifacts"/oom-*
for directory in temporary class_file storage; do
  [ -n "$root_tag" ] && [ -d "$root/tests/data/$directory" ] || continue
  find "$root/tests/data/$directory" -name '*.xml' -print0 |
    while IFS= read -r -d '' file; do
      if grep -qF -- "$root_tag" "$file"; then
        cp "$file" "$corpus/golden-$(basename "$(dirname "$file")")-$(basename "$file")"
      fi
    done
done
if [ -d "$root/fuzz/seeds/$target" ]; then cp "$root/fuzz/seeds/$target"/* "$corpus/"; fi
find "$regressions" -type f ! -name '.*' -exec cp {} "$corpus/" \;

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
"$build/fuzz/${target}_fuzzer" "$corpus" -dict="$root/fuzz/formats.dict" \
  -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=16384 \
  -artifact_prefix="$artifacts/" -print_final_stats=1 2>"$artifacts/log.txt" || status=$?

grep -E '^stat::(number_of_executed_units|peak_rss_mb)|^#[0-9]+[[:space:]]+DONE' "$artifacts/log.txt" || true
echo "corpus: $(find "$corpus" -type f | wc -l) inputs"
found=0
for artifact in "$artifacts"/crash-* "$artifacts"/leak-* "$artifacts"/timeout-* "$artifacts"/oom-*; do
  [ -e "$artifact" ] || continue
  cp "$artifact" "$regressions/"
  found=$((found + 1))
done
if [ "$found" -gt 0 ] || [ "$status" -ne 0 ]; then
  echo "$target: $found failing input(s) kept in fuzz/regressions/$target/; see $artifacts/log.txt" >&2
  exit 1
fi
echo "$target: no failure"
