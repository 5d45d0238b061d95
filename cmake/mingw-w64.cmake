# Cross-builds the Windows console program with Debian's mingw-w64, in its
# variant with POSIX threads (g++-mingw-w64-x86-64-posix); its tests run under
# Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
find_program(RECFLAT_MINGW_CXX x86_64-w64-mingw32-g++-posix)
if(NOT RECFLAT_MINGW_CXX)
  message(FATAL_ERROR "x86_64-w64-mingw32-g++-posix is missing: install Debian's g++-mingw-w64-x86-64-posix")
endif()
# The tests run under Wine; a build without them needs none.
include(${CMAKE_CURRENT_LIST_DIR}/wine.cmake)
if(NOT EXISTS ${RECFLAT_WINE} AND (NOT DEFINED BUILD_TESTING OR BUILD_TESTING))
  message(FATAL_ERROR "${RECFLAT_WINE}, which runs the tests, is missing: install Debian's wine64 "
                      "(or configure with -DBUILD_TESTING=OFF)")
endif()
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_CROSSCOMPILING_EMULATOR ${RECFLAT_WINE_COMMAND})
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
