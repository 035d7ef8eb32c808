# Install rules and the Debian package.
#
#   cmake --install build --prefix PREFIX   -> PREFIX/bin/pcm2wav,
#                                              PREFIX/share/man/man1/pcm2wav.1
#   (cd build && cpack -G DEB)              -> pcm2wav_VERSION_ARCH.deb, installing
#                                              under /usr
include(GNUInstallDirs)

install(TARGETS pcm2wav RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/man/pcm2wav.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The contact written into the package's Maintainer field; a distributor
# building the package sets their own with -DPCM2WAV_PACKAGE_CONTACT=...
set(PCM2WAV_PACKAGE_CONTACT "pcm2wav maintainers" CACHE STRING
    "Maintainer of the Debian package (\"Name <address>\")")

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "pcm2wav")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${PCM2WAV_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "interactive converter of raw 16-bit PCM files to WAV")
set(CPACK_PACKAGE_DESCRIPTION
    "pcm2wav turns headerless 16-bit little-endian PCM sample files (.raw) into
16-bit PCM RIFF/WAVE files. It is an interactive console tool: it shows a
menu, takes one key, asks for the source file name and the sample rate, and
writes NAME.wav in the current directory. Scripts drive it through standard
input.

Five conversions are offered: 12-bit mono samples to 16-bit mono; one mono
source to stereo with the sample in both channels, in the left channel only,
or in the right channel only; and two mono sources to one stereo file, the
first on the left and the second on the right.")
# Packaged binaries carry no symbol table; the build tree keeps its own.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_SECTION "sound")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# Depends is computed from the binary's shared libraries (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# pcm2wav_VERSION_ARCH.deb, the name Debian's tools expect.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

include(CPack)
