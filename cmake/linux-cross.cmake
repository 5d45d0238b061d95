# Cross-builds recflat for another Linux target with Debian's cross compiler
# for RECFLAT_TRIPLE; its tests run under qemu-user, which finds the target's C
# library in Debian's cross folder. Used by the toolchain file of each target.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${RECFLAT_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${RECFLAT_TRIPLE}-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${CMAKE_SYSTEM_PROCESSOR}-static -L /usr/${RECFLAT_TRIPLE})
set(CMAKE_FIND_ROOT_PATH /usr/${RECFLAT_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
