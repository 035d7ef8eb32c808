# Shared part of the Linux cross toolchains (big-endian s390x and PowerPC,
# little-endian arm64): the including file sets
# PCM2WAV_CROSS_TRIPLE (Debian's cross g++ prefix), CMAKE_SYSTEM_PROCESSOR and
# PCM2WAV_QEMU_NAMES. Target programs run under qemu-user, so ctest and the
# test discovery of GoogleTest work from the build host.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${PCM2WAV_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${PCM2WAV_CROSS_TRIPLE}-g++)

# Debian's cross packages install the target's headers and libraries here.
set(PCM2WAV_TARGET_SYSROOT /usr/${PCM2WAV_CROSS_TRIPLE} CACHE PATH
    "Root of the target's libraries, also the library prefix given to qemu")
set(CMAKE_FIND_ROOT_PATH ${PCM2WAV_TARGET_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(PCM2WAV_QEMU NAMES ${PCM2WAV_QEMU_NAMES} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${PCM2WAV_QEMU} -L ${PCM2WAV_TARGET_SYSROOT})
