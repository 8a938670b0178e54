# SPDX-License-Identifier: Apache-2.0
# Cross-building for 64-bit Windows with Debian's mingw-w64 (the -posix variant, for
# std::thread). Programs built here run under Wine through windows/wine-run.sh, so CTest
# and gtest_discover_tests run the .exe files as they would native ones.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KELDAR_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KELDAR_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KELDAR_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KELDAR_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${KELDAR_MINGW_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${KELDAR_MINGW_TRIPLE}-ranlib CACHE FILEPATH "")

# The mingw sysroot, plus whatever the caller adds (the cached OpenSSL, GoogleTest...).
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${KELDAR_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything static: the programs need no mingw runtime DLL beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../windows/wine-run.sh)
