#!/usr/bin/env bash
# Builds the browser preview: the renderer to WebAssembly with emscripten, then one self-contained
# page. Usage: web/build.sh [build dir]   (default build-web at the repository root)
# The result is <build dir>/site/index.html, which opens straight from disk.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$repo/build-web}
# emscripten's optimiser needs Debian's acorn.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
if [ ! -f "$build/build.ninja" ]; then
  emcmake cmake -S "$repo/web" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" -j"${TRESSA_JOBS:-8}"
node "$repo/web/tools/bundle.mjs" "$build/tressa_wasm.js" "$repo/web/page" "$build/site"
