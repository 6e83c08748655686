#!/usr/bin/env bash
# Renders on several threads at once (ctest label "threads") under ThreadSanitizer.
set -euo pipefail
build=build-ci-tsan
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRESSA_SANITIZE=thread >/dev/null
cmake --build "$build" -j8
# halt_on_error: the first race fails the step instead of a warning in the log.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ctest --test-dir "$build" -L threads --output-on-failure
