# Cross build of the 64-bit Windows console programs with Debian's MinGW-w64 (posix threads).
# Usage: cmake -S . -B build/win64 --toolchain cmake/mingw-w64-x86_64.cmake
# Extra places to look for packages built for the target (GoogleTest) go in CMAKE_FIND_ROOT_PATH.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(NATIVE_VESK_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${NATIVE_VESK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${NATIVE_VESK_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${NATIVE_VESK_MINGW_TRIPLE}-windres)

list(APPEND CMAKE_FIND_ROOT_PATH /usr/${NATIVE_VESK_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The runtime libraries (libstdc++, libgcc, winpthread) linked in, so every .exe runs alone.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
