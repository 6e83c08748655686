#!/usr/bin/env bash
# The Windows module: cross built with mingw-w64, checked as a file, installed, and proved under
# wine against the Linux module (docs/windows.md). Run from the repository root; exits non-zero
# on the first failure.
#
# Environment (all optional):
#   TRESSA_WINDOWS_BUILD  folder for this step's builds and outputs (default: build-ci-windows)
#   TRESSA_NATIVE_BUILD   an already built native build to take the property list generator,
#                         the Linux module, the Linux OpenFX bundle and the proof programs from
#                         (default: build our own)
#   TRESSA_OFX_SDK        the OpenFX SDK (default: ../shared/openfx when it is there); set empty,
#                         the OpenFX bundle is left out of both builds
#
# The OpenFX bundle's proof host needs expat for Windows, which Debian packages for Linux only: its
# Debian source (the version of the installed libexpat1-dev) is fetched with `apt-get source`, a
# deb-src entry for bookworm added under /etc/apt/sources.list.d/ when there is none, and cross
# built into the work folder, once.
set -euo pipefail

root=$(pwd)
work=${TRESSA_WINDOWS_BUILD:-$root/build-ci-windows}
mkdir -p "$work"
work=$(cd "$work" && pwd)
jobs=8
crash_code=99  # tressa_module_proof's exit code after an unhandled exception

fail() { echo "50-windows: FAILED: $*" >&2; exit 1; }
step_start=$SECONDS
step() {
  echo "50-windows: [$((SECONDS - step_start)) s] $*"
}

for tool in cmake ninja x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-gcc-posix x86_64-w64-mingw32-windres \
            x86_64-w64-mingw32-objdump wine wineboot wineserver; do
  command -v "$tool" >/dev/null || fail "$tool not found (scripts/bootstrap.sh all installs it)"
done

# --- 1. Native build: the property list generator, the Linux module, the proof program ------------
if [ -n "${TRESSA_OFX_SDK+set}" ]; then
  sdk=$TRESSA_OFX_SDK
elif [ -f "$root/../shared/openfx/include/ofxImageEffect.h" ]; then
  sdk=$(cd "$root/../shared/openfx" && pwd)
else
  sdk=
fi
native=${TRESSA_NATIVE_BUILD:-}
if [ -z "$native" ]; then
  native=$work/native
  step "native build in $native"
  cmake -S "$root" -B "$native" -G Ninja -DTRESSA_BUILD_TESTS=OFF -DTRESSA_BUILD_TOOLS=OFF -DTRESSA_OFX_SDK="$sdk" >/dev/null
  targets=(tressa_pipl_gen tressa_module tressa_module_proof)
  [ -n "$sdk" ] && targets+=(tressa_ofx tressa_ofx_proof)
  cmake --build "$native" -j"$jobs" --target "${targets[@]}" >/dev/null
fi
generator=$native/host/tressa_pipl_gen
linux_module=$native/host/Tressa.so
proof_native=$native/windows/tressa_module_proof
for f in "$generator" "$linux_module" "$proof_native"; do
  [ -x "$f" ] || [ -f "$f" ] || fail "$f is missing from the native build"
done

# --- 2. Expat for Windows, from Debian's source (the OpenFX proof host's XML parser) ---------------
expat_args=()
if [ -n "$sdk" ]; then
  expat_version=$(dpkg-query -W -f='${Version}' libexpat1-dev 2>/dev/null) ||
    fail "libexpat1-dev is not installed (the OpenFX test host needs it)"
  expat=$work/expat-$expat_version
  if [ ! -f "$expat/lib/libexpat.a" ]; then
    step "expat $expat_version for Windows: Debian's source, cross built into $expat"
    if ! grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
      [ "$(id -u)" -eq 0 ] || fail "no deb-src entry for apt-get source expat (add one, or run as root)"
      printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: bookworm bookworm-updates\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n\nTypes: deb-src\nURIs: http://deb.debian.org/debian-security\nSuites: bookworm-security\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
        >/etc/apt/sources.list.d/tressa-deb-src.sources
      apt-get update -qq || fail "apt-get update failed"
    fi
    rm -rf "$work/expat-src" "$work/expat-build"
    mkdir -p "$work/expat-src"
    (cd "$work/expat-src" && apt-get source -qq "expat=$expat_version" >/dev/null 2>&1) ||
      fail "apt-get source expat=$expat_version failed"
    expat_src=$(find "$work/expat-src" -maxdepth 3 -name CMakeLists.txt -path '*/expat/CMakeLists.txt' | head -1)
    [ -n "$expat_src" ] || fail "no expat/CMakeLists.txt in Debian's expat source"
    # The library alone, static, with Debian's XML_GE; Debian builds with autotools, whose header
    # defines XML_DTD and XML_NS as 1, and its patches test them so (CMake defines them empty).
    cmake -S "$(dirname "$expat_src")" -B "$work/expat-build" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_C_FLAGS=-DXML_GE=1 -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF \
      -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_PKGCONFIG=OFF \
      -DCMAKE_INSTALL_PREFIX="$expat" >/dev/null
    sed -i 's/^#define XML_DTD$/#define XML_DTD 1/; s/^#define XML_NS$/#define XML_NS 1/' "$work/expat-build/expat_config.h"
    cmake --build "$work/expat-build" -j"$jobs" >/dev/null
    cmake --install "$work/expat-build" >/dev/null
    rm -rf "$work/expat-src" "$work/expat-build"
  fi
  expat_args=(-DTRESSA_OFX_SDK="$sdk" -DEXPAT_INCLUDE_DIR="$expat/include" -DEXPAT_LIBRARY="$expat/lib/libexpat.a")
else
  expat_args=(-DTRESSA_OFX_SDK=)
fi

# --- 3. Cross build ------------------------------------------------------------------------------
cross_configure() {
  cmake -S "$root" -B "$1" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DTRESSA_BUILD_TESTS=OFF -DTRESSA_BUILD_TOOLS=OFF -DTRESSA_PIPL_GENERATOR="$generator" "${expat_args[@]}" >/dev/null
}
win=$work/win
step "cross build in $win"
cross_configure "$win"
cmake --build "$win" -j"$jobs" >/dev/null
aex=$win/host/Tressa.aex
proof_exe=$win/windows/tressa_module_proof.exe
pipl=$win/resources/Tressa.pipl
manifest=$root/resources/Tressa.manifest
for f in "$aex" "$proof_exe" "$pipl"; do [ -f "$f" ] || fail "$f was not built"; done

# --- 4. The module as a file: exports, imports, timestamp -----------------------------------------
step "checking $aex with objdump"
headers=$(x86_64-w64-mingw32-objdump -p "$aex")
exports=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$headers" | sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p' | sort | tr '\n' ' ')
[ "$exports" = "MainEntry PluginDataEntryFunction2 " ] || fail "Tressa.aex exports [$exports]"
# Only DLLs every Windows has; a mingw runtime DLL here would mean a broken static link.
check_imports() {
  local dlls
  dlls=$(x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort -u | tr '\n' ' ')
  for dll in $dlls; do
    case "${dll,,}" in
      kernel32.dll | msvcrt.dll | ucrtbase.dll | api-ms-win-*.dll | ntdll.dll | shell32.dll) ;;
      *) fail "$(basename "$1") imports $dll (not a system DLL): [$dlls]" ;;
    esac
  done
  echo "50-windows:   $(basename "$1") imports: $dlls"
}
check_imports "$aex"
check_imports "$proof_exe"
# The OpenFX bundle's Windows binary, built when the SDK is found: the two OpenFX entry points only.
ofx=$win/ofx/Tressa.ofx.bundle/Contents/Win64/Tressa.ofx
if [ -f "$ofx" ]; then
  ofx_headers=$(x86_64-w64-mingw32-objdump -p "$ofx")
  ofx_exports=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$ofx_headers" | sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p' | sort | tr '\n' ' ')
  [ "$ofx_exports" = "OfxGetNumberOfPlugins OfxGetPlugin " ] || fail "Tressa.ofx exports [$ofx_exports]"
  check_imports "$ofx"
  grep -q 'Time/Date[[:space:]]*Thu Jan  1 00:00:00 1970' <<<"$ofx_headers" || fail "Tressa.ofx carries a link timestamp"
  echo "50-windows:   Tressa.ofx exports: $ofx_exports; $(stat -c %s "$ofx") bytes"
fi
grep -q 'Time/Date[[:space:]]*Thu Jan  1 00:00:00 1970' <<<"$headers" || fail "Tressa.aex carries a link timestamp"
echo "50-windows:   exports: $exports; $(stat -c %s "$aex") bytes; sha256 $(sha256sum "$aex" | cut -c1-16)"

# --- 5. Reproducible: a second build elsewhere gives the same bytes ---------------------------------
again=$work/win-again
step "second cross build in $again (reproducibility)"
rm -rf "$again"
cross_configure "$again"
cmake --build "$again" -j"$jobs" --target tressa_module >/dev/null
cmp -s "$aex" "$again/host/Tressa.aex" || fail "two cross builds gave different Tressa.aex"

# --- 6. Install -------------------------------------------------------------------------------------
staged=$work/install
step "cmake --install into $staged"
rm -rf "$staged"
cmake --install "$win" --prefix "$staged" --component module >/dev/null
cmp -s "$aex" "$staged/Tressa.aex" || fail "cmake --install did not put Tressa.aex into the prefix"
installed=$(cd "$staged" && find . -type f | sort | tr '\n' ' ')
[ "$installed" = "./Tressa.aex " ] || fail "cmake --install wrote [$installed], expected only Tressa.aex"
if [ -f "$ofx" ]; then
  # The bundle goes under the Common Files folder: OFX/Plugins/Tressa.ofx.bundle/Contents/Win64.
  rm -rf "$staged-ofx"
  cmake --install "$win" --prefix "$staged-ofx" --component ofx >/dev/null
  cmp -s "$ofx" "$staged-ofx/OFX/Plugins/Tressa.ofx.bundle/Contents/Win64/Tressa.ofx" ||
    fail "cmake --install did not put Tressa.ofx into OFX/Plugins/Tressa.ofx.bundle/Contents/Win64"
fi

# --- 7. Under wine: crash code, module file, frames ------------------------------------------------
export WINEPREFIX
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/tressa-wine.XXXXXX")
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"  # no Mono/Gecko prompts; no debugger on a crash
cleanup() {
  if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ]; then
    timeout 60 wineserver -w || wineserver -k || true
    rm -rf "$WINEPREFIX"
  fi
}
trap cleanup EXIT

step "booting a fresh wine prefix $WINEPREFIX"
timeout 300 wineboot -i >/dev/null 2>&1 || fail "wineboot failed"
timeout 120 wineserver -w || true

run_wine() {  # run_wine EXPECTED_CODE ARGS...: the proof program under wine
  local expected=$1 code=0
  shift
  timeout 300 wine "$proof_exe" "$@" || code=$?
  [ "$code" -eq "$expected" ] || fail "tressa_module_proof.exe $1 exited $code, expected $expected"
}

step "wine: a crash ends the program with code $crash_code"
run_wine "$crash_code" crash 2>/dev/null

step "wine: exports and resources through the loader"
run_wine 0 resources "$aex" "$pipl" "$manifest"

frames_windows=$work/frames-windows
frames_linux=$work/frames-linux
rm -rf "$frames_windows" "$frames_linux"
step "wine: set-up commands and the frame set through Tressa.aex"
run_wine 0 render "$aex" "$frames_windows"

# --- 8. The same frames through the Linux module, compared byte for byte ---------------------------
step "linux: the frame set through Tressa.so"
"$proof_native" render "$linux_module" "$frames_linux"
step "comparing Linux and Windows outputs"
"$proof_native" compare "$frames_linux" "$frames_windows" || fail "the Windows module's outputs differ from the Linux module's"

# --- 9. The OpenFX bundle: the Win64 binary in our HostSupport host under wine, against Linux -----
if [ -n "$sdk" ]; then
  ofx_proof_exe=$win/ofx/proof/tressa_ofx_proof.exe
  ofx_proof_native=$native/ofx/proof/tressa_ofx_proof
  for f in "$ofx_proof_exe" "$ofx_proof_native" "$native/ofx/Tressa.ofx.bundle/Contents/Linux-x86-64/Tressa.ofx"; do
    [ -f "$f" ] || fail "$f was not built"
  done
  check_imports "$ofx_proof_exe"
  ofx_windows=$work/ofx-frames-windows
  ofx_linux=$work/ofx-frames-linux
  rm -rf "$ofx_windows" "$ofx_linux"
  step "wine: Tressa.ofx (Win64) described, rendered at 8 bits, 16 bits and float, cancelled"
  # Only the Windows build's bundle on the path, as a Windows path.
  code=0
  OFX_PLUGIN_PATH=$(winepath -w "$win/ofx") timeout 300 wine "$ofx_proof_exe" render "$(winepath -w "$ofx_windows")" || code=$?
  [ "$code" -eq 0 ] || fail "tressa_ofx_proof.exe render exited $code"
  step "linux: the same through Tressa.ofx (Linux-x86-64)"
  OFX_PLUGIN_PATH=$native/ofx "$ofx_proof_native" render "$ofx_linux" || fail "tressa_ofx_proof render failed on Linux"
  step "comparing the OpenFX bundle's Linux and Windows outputs"
  "$ofx_proof_native" compare "$ofx_linux" "$ofx_windows" || fail "the Win64 Tressa.ofx's outputs differ from the Linux one's"
fi
step "proven"
