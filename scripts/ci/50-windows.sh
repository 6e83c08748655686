#!/usr/bin/env bash
# The Windows module: cross built with mingw-w64, checked as a file, installed, and proved under
# wine against the Linux module (docs/windows.md). Run from the repository root; exits non-zero
# on the first failure.
#
# Environment (all optional):
#   TRESSA_WINDOWS_BUILD  folder for this step's builds and outputs (default: build-ci-windows)
#   TRESSA_NATIVE_BUILD   an already built native build to take the property list generator,
#                         the Linux module and the proof program from (default: build our own)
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
native=${TRESSA_NATIVE_BUILD:-}
if [ -z "$native" ]; then
  native=$work/native
  step "native build in $native"
  cmake -S "$root" -B "$native" -G Ninja -DTRESSA_BUILD_TESTS=OFF -DTRESSA_BUILD_TOOLS=OFF >/dev/null
  cmake --build "$native" -j"$jobs" --target tressa_pipl_gen tressa_module tressa_module_proof >/dev/null
fi
generator=$native/host/tressa_pipl_gen
linux_module=$native/host/Tressa.so
proof_native=$native/windows/tressa_module_proof
for f in "$generator" "$linux_module" "$proof_native"; do
  [ -x "$f" ] || [ -f "$f" ] || fail "$f is missing from the native build"
done

# --- 2. Cross build ------------------------------------------------------------------------------
cross_configure() {
  cmake -S "$root" -B "$1" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DTRESSA_BUILD_TESTS=OFF -DTRESSA_BUILD_TOOLS=OFF -DTRESSA_PIPL_GENERATOR="$generator" >/dev/null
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

# --- 3. The module as a file: exports, imports, timestamp -----------------------------------------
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
      kernel32.dll | msvcrt.dll | ucrtbase.dll | api-ms-win-*.dll | ntdll.dll) ;;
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

# --- 4. Reproducible: a second build elsewhere gives the same bytes ---------------------------------
again=$work/win-again
step "second cross build in $again (reproducibility)"
rm -rf "$again"
cross_configure "$again"
cmake --build "$again" -j"$jobs" --target tressa_module >/dev/null
cmp -s "$aex" "$again/host/Tressa.aex" || fail "two cross builds gave different Tressa.aex"

# --- 5. Install -------------------------------------------------------------------------------------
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

# --- 6. Under wine: crash code, module file, frames ------------------------------------------------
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

# --- 7. The same frames through the Linux module, compared byte for byte ---------------------------
step "linux: the frame set through Tressa.so"
"$proof_native" render "$linux_module" "$frames_linux"
step "comparing Linux and Windows outputs"
"$proof_native" compare "$frames_linux" "$frames_windows" || fail "the Windows module's outputs differ from the Linux module's"
step "proven"
