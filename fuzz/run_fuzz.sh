#!/usr/bin/env bash
# Runs fuzz targets under libFuzzer (clang, with AddressSanitizer and UBSan) for
# a number of seconds each, starting from their seed corpora:
#   bash fuzz/run_fuzz.sh SECONDS [NAME...]    (no names: every fuzz/*_fuzz.cpp)
# FUZZ_SEED fixes libFuzzer's random seed (0, the default, picks one).
# New inputs go to a scratch copy of each corpus; inputs that crash are kept in
# $FUZZ_BUILD/artifacts/ and make the script fail.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:?usage: run_fuzz.sh SECONDS [NAME...]}
shift
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for source in fuzz/*_fuzz.cpp; do
    stem=$(basename "$source" .cpp)
    names+=("${stem%_fuzz}")
  done
fi

if ! command -v clang++ >/dev/null 2>&1; then
  echo "clang++ is not installed: fuzzing skipped"
  exit 0
fi

build=${FUZZ_BUILD:-build-fuzz}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DKELP_LIBFUZZER=ON -DKELP_SANITIZE=ON -DKELP_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
targets=()
for name in "${names[@]}"; do targets+=("fuzz_$name"); done
cmake --build "$build" -j "${JOBS:-6}" --target "${targets[@]}"

mkdir -p "$build/artifacts"
passed=0
for name in "${names[@]}"; do
  work=$(mktemp -d)
  cp -r "fuzz/corpus/$name/." "$work/"
  echo "fuzzing $name for ${seconds}s"
  status=0
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/fuzz/fuzz_$name" -seed="${FUZZ_SEED:-0}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/artifacts/$name-" "$work" 2>&1 | tail -n 40 || status=$?
  rm -rf "$work"
  if [ "$status" -ne 0 ]; then
    echo "fuzz target $name failed"
    echo "fuzz: $passed passed, 1 failed"
    exit "$status"
  fi
  passed=$((passed + 1))
done
echo "fuzz: $passed passed, 0 failed"
