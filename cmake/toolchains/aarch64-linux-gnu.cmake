# Cross build for 64-bit ARM (arm64) with Debian's g++-aarch64-linux-gnu,
# run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(PCM2WAV_CROSS_TRIPLE aarch64-linux-gnu)
set(PCM2WAV_QEMU_NAMES qemu-aarch64 qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
