#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/) with clang, the whole project instrumented with
# AddressSanitizer, UndefinedBehaviorSanitizer and float-cast-overflow, and runs each target for a
# bounded time on its committed seed corpus (fuzz/corpus/<target>/) plus whatever it finds. New
# inputs go to a temporary folder, so the committed corpus is never changed. A crash, a sanitizer
# report, a leak, a hang past the timeout or memory past the limit fails the step; the input that
# did it is kept in build-ci-fuzz/artifacts/ and printed as base64.
# Knobs: TRESSA_FUZZ_SECONDS (a target, default 60), TRESSA_CI_JOBS (build, default all cores).
set -euo pipefail
seconds=${TRESSA_FUZZ_SECONDS:-60}
jobs=${TRESSA_CI_JOBS:-$(nproc)}
build=build-ci-fuzz
artifacts=$build/artifacts

# intercept_tls_get_addr=0: see 20-sanitizers.sh.
export ASAN_OPTIONS=abort_on_error=1:halt_on_error=1:detect_leaks=1:intercept_tls_get_addr=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

start=$SECONDS
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DTRESSA_SANITIZE=address,undefined,float-cast-overflow,fuzzer-no-link \
  -DTRESSA_BUILD_TESTS=OFF -DTRESSA_BUILD_FUZZ=ON >/dev/null
cmake --build "$build" -j"$jobs" --target tressa_fuzzers
echo "== fuzz targets built in $((SECONDS - start))s"
mkdir -p "$artifacts"

# Per target: the memory a single input may use. fuzz_image: the reader's own caps are 2^26
# pixels (512 MiB at 16 bits) and 2^25 for float samples (512 MiB), so one allocation above
# 520 MiB is a failure.
declare -A limits=(
  [fuzz_image]="-rss_limit_mb=2048 -malloc_limit_mb=520"
  [fuzz_render]="-rss_limit_mb=1024"
  [fuzz_params]="-rss_limit_mb=1024 -malloc_limit_mb=256"
)

summary=()
status=0
for target in fuzz_image fuzz_render fuzz_params; do
  binary=$build/fuzz/$target
  [ -x "$binary" ] || { echo "== $target: not built here, skipped"; continue; }
  work=$(mktemp -d)
  log=$work/log
  echo "== $target: ${seconds}s on fuzz/corpus/${target#fuzz_}"
  set +e
  # shellcheck disable=SC2086
  "$binary" -max_total_time="$seconds" -timeout=25 ${limits[$target]} -print_final_stats=1 \
    -artifact_prefix="$artifacts/$target-" "$work" "fuzz/corpus/${target#fuzz_}" >"$log" 2>&1
  rc=$?
  set -e
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  found=$(find "$work" -maxdepth 1 -type f ! -name log | wc -l)
  if [ "$rc" -ne 0 ]; then
    status=1
    grep -E "ERROR|runtime error|SUMMARY|Test unit written|Base64|fuzz_[a-z]+:" "$log" | head -40 || true
    tail -n 60 "$log"
    summary+=("$target: FAILED (exit $rc) after ${runs:-?} executions")
  else
    summary+=("$target: ${runs:-?} executions (${rate:-?}/s), $found new inputs, no findings")
  fi
  rm -rf "$work"
done
echo "== fuzzing done in $((SECONDS - start))s"
printf '   %s\n' "${summary[@]}"
exit "$status"
