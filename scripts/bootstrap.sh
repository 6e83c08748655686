#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Idempotent; run as root on Debian 12.
# Usage: scripts/bootstrap.sh [base|all]   (base: renderer, module, tool and their tests)
set -euo pipefail
want=${1:-base}
base=(build-essential cmake ninja-build pkg-config libpng-dev libisal-dev libopenimageio-dev libgtest-dev libgmock-dev libbenchmark-dev
      libcli11-dev nlohmann-json3-dev frei0r-plugins-dev python3-dev pybind11-dev python3-numpy
      python3-distributed python3-pytest libexpat1-dev)
extra=(clang llvm libclang-rt-14-dev g++-mingw-w64-x86-64-posix mingw-w64-tools wine wine64
       ffmpeg frei0r-plugins zsh gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good
       gstreamer1.0-plugins-bad melt libopencv-dev libcairo2-dev emscripten node-acorn chromium nodejs
       libgegl-dev gegl libspng-dev libdeflate-dev imagemagick lintian)
# npm comes with the nodejs package on these machines (Debian's own npm package conflicts with it).
pkgs=("${base[@]}")
[ "$want" = all ] && pkgs+=("${extra[@]}")
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
