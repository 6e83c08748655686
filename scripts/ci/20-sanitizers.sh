#!/usr/bin/env bash
# The whole test suite again under AddressSanitizer and UndefinedBehaviorSanitizer (with
# float-cast-overflow: the renderer truncates many floats to integers), then the threading tests
# under ThreadSanitizer. Any report fails the step: the code is built with
# -fno-sanitize-recover=all and the runtimes halt on the first error.
# Left out: the "wine" test (a cross build for Windows, no sanitized code in it) and the GEGL
# operation (loaded by a program built without the sanitizer).
# Knobs: TRESSA_CI_JOBS (default: all cores), TRESSA_CI_TEST_TIMEOUT (seconds a test, default 300),
# TRESSA_CI_TSAN_TARGETS (test programs built for the threads label; default: found in tests/).
set -euo pipefail
jobs=${TRESSA_CI_JOBS:-$(nproc)}
timeout=${TRESSA_CI_TEST_TIMEOUT:-300}

# intercept_tls_get_addr=0: this runtime misreads the dynamic TLS of libraries loaded with dlopen
# (the image codec and what it links) on Debian 12's glibc, and its leak tracer then crashed at the
# end of some runs ("Tracer caught signal 11"), depending on memory layout. Static TLS, stacks and
# the heap are still scanned.
export ASAN_OPTIONS=abort_on_error=1:halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1:intercept_tls_get_addr=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

# -O1 and line tables only: a third less build time than -O2 -g on two cores, and reports still
# name file and line.
flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
       "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG")

step() { echo "== $1 ($(date +%T))"; }
start=$SECONDS

step "address,undefined: configure and build"
build=build-ci-asan
# The GEGL operation runs inside Debian's gegl program, which carries no sanitizer runtime; it is
# proved by the plain suite.
cmake -S . -B "$build" -G Ninja "${flags[@]}" -DTRESSA_SANITIZE=address,undefined,float-cast-overflow \
  -DTRESSA_BUILD_GEGL=OFF >/dev/null
cmake --build "$build" -j"$jobs"
step "address,undefined: ctest"
ctest --test-dir "$build" -LE wine -j"$jobs" --timeout "$timeout" --output-on-failure
asan=$((SECONDS - start))

step "thread: configure and build"
build=build-ci-tsan-hardening
cmake -S . -B "$build" -G Ninja "${flags[@]}" -DTRESSA_SANITIZE=thread >/dev/null
# Only the test programs that hold "threads" tests: those whose gtest_discover_tests line in
# tests/*/CMakeLists.txt gives the label.
found=$(grep -h 'gtest_discover_tests(.*LABELS[^)]*threads' tests/*/CMakeLists.txt |
        sed 's/.*gtest_discover_tests( *\([A-Za-z0-9_]*\).*/\1/' | sort -u | tr '\n' ' ')
read -r -a tsan_targets <<< "${TRESSA_CI_TSAN_TARGETS:-$found}"
[ ${#tsan_targets[@]} -gt 0 ] || { echo "no test program carries the label threads" >&2; exit 1; }
echo "   test programs: ${tsan_targets[*]}"
cmake --build "$build" -j"$jobs" --target "${tsan_targets[@]}"
step "thread: ctest -L threads"
ctest --test-dir "$build" -L threads -j"$jobs" --timeout "$timeout" --output-on-failure
echo "== sanitizers done: address,undefined ${asan}s, thread $((SECONDS - start - asan))s"
