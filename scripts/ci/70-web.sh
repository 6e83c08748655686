#!/usr/bin/env bash
# The browser preview: builds the page (the renderer in WebAssembly), builds tressa for the
# reference renders, and runs the page in headless Chromium against them, opened from disk (one
# thread) and served by `tressa preview` (threads).
set -euo pipefail
repo=$(pwd)
jobs=${TRESSA_JOBS:-8}

need=()
command -v emcc >/dev/null || need+=(emscripten)
[ -d /usr/share/nodejs/acorn ] || need+=(node-acorn)
command -v chromium >/dev/null || need+=(chromium)
command -v node >/dev/null || need+=(nodejs)
command -v npm >/dev/null || need+=(npm)
if [ ${#need[@]} -gt 0 ]; then
  echo "70-web: installing ${need[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

echo "70-web: building the page"
web/build.sh "$repo/build-web-ci"

echo "70-web: building tressa for the reference renders"
cmake -S "$repo" -B "$repo/build-web-ci-native" -G Ninja -DTRESSA_BUILD_TESTS=OFF >/dev/null
cmake --build "$repo/build-web-ci-native" -j"$jobs" --target tressa >/dev/null

echo "70-web: browser tests"
(cd web && npm ci --no-audit --no-fund --loglevel=error)
cd web
TRESSA_WEB_PAGE="$repo/build-web-ci/site/index.html" \
TRESSA_CLI="$repo/build-web-ci-native/cli/tressa" \
  node --test --test-reporter=tap test/*.test.mjs

echo "70-web: the page's tests again, served by tressa preview (on threads)"
TRESSA_WEB_SERVED=1 \
TRESSA_WEB_PAGE="$repo/build-web-ci/site/index.html" \
TRESSA_CLI="$repo/build-web-ci-native/cli/tressa" \
  node --test --test-reporter=tap test/preview.test.mjs test/lookdev.test.mjs
