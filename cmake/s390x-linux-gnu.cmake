# s390x Linux, a big-endian target, with g++-s390x-linux-gnu; tests run under
# qemu-s390x-static.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(RECFLAT_TRIPLE s390x-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
