# Cross build for 64-bit Windows with Debian's mingw-w64 (posix threads variant: the plain
# x86_64-w64-mingw32-g++ name may be the win32-threads one).
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TRESSA_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TRESSA_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TRESSA_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TRESSA_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TRESSA_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything static, so a binary needs no mingw runtime DLL beside it; no link timestamp, so the
# same sources give the same bytes.
set(TRESSA_MINGW_LINK_FLAGS "-static -static-libgcc -static-libstdc++ -Wl,--no-insert-timestamp")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${TRESSA_MINGW_LINK_FLAGS}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${TRESSA_MINGW_LINK_FLAGS}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${TRESSA_MINGW_LINK_FLAGS}")
