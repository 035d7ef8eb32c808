# Cross build for 64-bit big-endian IBM Z (s390x) with Debian's
# g++-s390x-linux-gnu, run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(PCM2WAV_CROSS_TRIPLE s390x-linux-gnu)
set(PCM2WAV_QEMU_NAMES qemu-s390x qemu-s390x-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
