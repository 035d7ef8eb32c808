# Cross build for 32-bit big-endian PowerPC with Debian's
# g++-powerpc-linux-gnu, run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR powerpc)
set(PCM2WAV_CROSS_TRIPLE powerpc-linux-gnu)
set(PCM2WAV_QEMU_NAMES qemu-ppc qemu-ppc-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
