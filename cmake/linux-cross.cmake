# Cross-builds recflat for another Linux target with Debian's cross compiler
# for RECFLAT_TRIPLE; its tests run under qemu-user, which finds the target's C
# library in Debian's cross folder. Used by the toolchain file of each target.
set(CMAKE_SYSTEM_NAME Linux)
find_program(RECFLAT_CROSS_CXX ${RECFLAT_TRIPLE}-g++)
find_program(RECFLAT_QEMU qemu-${CMAKE_SYSTEM_PROCESSOR}-static)
if(NOT RECFLAT_CROSS_CXX)
  message(FATAL_ERROR "${RECFLAT_TRIPLE}-g++ is missing: install Debian's g++-${RECFLAT_TRIPLE}")
endif()
# The tests run under qemu-user; a build without them needs none.
if(NOT RECFLAT_QEMU AND (NOT DEFINED BUILD_TESTING OR BUILD_TESTING))
  message(FATAL_ERROR "qemu-${CMAKE_SYSTEM_PROCESSOR}-static, which runs the tests, is missing: install "
                      "Debian's qemu-user-static (or configure with -DBUILD_TESTING=OFF)")
endif()
set(CMAKE_C_COMPILER ${RECFLAT_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${RECFLAT_CROSS_CXX})
set(CMAKE_CROSSCOMPILING_EMULATOR ${RECFLAT_QEMU} -L /usr/${RECFLAT_TRIPLE})
set(CMAKE_FIND_ROOT_PATH /usr/${RECFLAT_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
