# Install rules and the packages.
#
# Linux and other POSIX systems:
#   cmake --install build --prefix PREFIX  -> PREFIX/bin/pcm2wav,
#                                             PREFIX/share/man/man1/pcm2wav.1.gz,
#                                             PREFIX/share/doc/pcm2wav/: README.md, LICENSE and
#                                             the documents the README links (docs/,
#                                             bench/), in the sources' layout
#   (cd build && cpack -G DEB)             -> pcm2wav_VERSION-REVISION_ARCH.deb: the same
#                                             under /usr, plus the Debian copyright file,
#                                             changelog.Debian.gz and a lintian override;
#                                             a cross build's ARCH is its target's (arm64)
# Windows (the MinGW-w64 cross build):
#   (cd build-windows && cpack -G ZIP)     -> pcm2wav-VERSION-win64.zip: one folder holding
#                                             pcm2wav.exe, README.md and LICENSE
include(GNUInstallDirs)

if(WIN32)
  # A Windows user unpacks the folder and runs the program from it: no bin/.
  install(TARGETS pcm2wav RUNTIME DESTINATION .)
  # The executable carries the MinGW-w64 threads library, whose licence asks
  # for its notice to travel with every copy.
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
                ${PROJECT_SOURCE_DIR}/packaging/windows/THIRD-PARTY-NOTICES.txt
          DESTINATION .)

  set(CPACK_GENERATOR "ZIP")
  set(CPACK_PACKAGE_NAME "pcm2wav")
  set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
  set(CPACK_STRIP_FILES ON)
  include(CPack)
  return()
endif()

install(TARGETS pcm2wav RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The README with every document it links and every document those link, in
# the sources' layout, so that each relative link of the installed copies
# leads to an installed file (.ci/package-check follows them all).
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/docs/browser.md ${PROJECT_SOURCE_DIR}/docs/building.md
              ${PROJECT_SOURCE_DIR}/docs/design.md ${PROJECT_SOURCE_DIR}/docs/many-files.md
              ${PROJECT_SOURCE_DIR}/docs/output.md
              ${PROJECT_SOURCE_DIR}/docs/windows.md ${PROJECT_SOURCE_DIR}/docs/browser-page.png
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
install(FILES ${PROJECT_SOURCE_DIR}/bench/README.md ${PROJECT_SOURCE_DIR}/bench/history.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/bench)
install(FILES ${PROJECT_SOURCE_DIR}/bench/results/results.md
              ${PROJECT_SOURCE_DIR}/bench/results/preview-results.md
              ${PROJECT_SOURCE_DIR}/bench/results/sweep.md
              ${PROJECT_SOURCE_DIR}/bench/results/web-results.md
              ${PROJECT_SOURCE_DIR}/bench/results/web-batch.md
              ${PROJECT_SOURCE_DIR}/bench/results/workarounds.md
              ${PROJECT_SOURCE_DIR}/bench/results/chart.png
              ${PROJECT_SOURCE_DIR}/bench/results/web-chart.png
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/bench/results)

# Compressed with -n, so the file holds no name and no time stamp and the
# package comes out byte for byte the same from the same sources.
find_program(PCM2WAV_GZIP gzip REQUIRED)
set(man_page_gz ${PROJECT_BINARY_DIR}/pcm2wav.1.gz)
add_custom_command(OUTPUT ${man_page_gz}
  COMMAND ${PCM2WAV_GZIP} -9n -c ${PROJECT_SOURCE_DIR}/man/pcm2wav.1 > ${man_page_gz}
  DEPENDS ${PROJECT_SOURCE_DIR}/man/pcm2wav.1
  COMMENT "Compressing the man page")

# ---------------------------------------------------------------------------
# The Debian package.

# The contact written into the package's Maintainer field and its changelog.
# The default is a reserved documentation address: whoever builds a package
# to hand out sets their own with -DPCM2WAV_PACKAGE_CONTACT="Name <address>".
set(default_contact "pcm2wav authors <pcm2wav@example.org>")
set(PCM2WAV_PACKAGE_CONTACT "${default_contact}" CACHE STRING
    "Maintainer of the Debian package, as \"Name <address>\"")
# Build trees configured by earlier versions cache their bare name, which is
# no contact: they get the current default.
if(PCM2WAV_PACKAGE_CONTACT STREQUAL "pcm2wav maintainers")
  set_property(CACHE PCM2WAV_PACKAGE_CONTACT PROPERTY VALUE "${default_contact}")
endif()
if(NOT PCM2WAV_PACKAGE_CONTACT MATCHES "^[^<>@]*[^<>@ ] <[^<>@ ]+@[^<>@ ]+\\.[^<>@ ]+>$")
  message(FATAL_ERROR "PCM2WAV_PACKAGE_CONTACT is '${PCM2WAV_PACKAGE_CONTACT}'; "
                      "it must read \"Name <user@domain>\"")
endif()
# The packaging revision of this version; a rebuilt package of the same
# sources raises it.
set(PCM2WAV_DEB_REVISION 1)
set(PCM2WAV_DEB_VERSION "${PROJECT_VERSION}-${PCM2WAV_DEB_REVISION}")

# Machine-readable copyright file, its licence text taken from LICENSE so the
# two never disagree.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
if(NOT licence MATCHES "Copyright \\(c\\) ([^\n]+)\n\n(.+)$")
  message(FATAL_ERROR "LICENSE has no 'Copyright (c) ...' line followed by the licence text")
endif()
set(PCM2WAV_COPYRIGHT "${CMAKE_MATCH_1}")
string(STRIP "${CMAKE_MATCH_2}" licence_text)
# Continuation lines start with a blank; an empty line is written as " .".
string(REPLACE "\n\n" "\n.\n" licence_text "${licence_text}")
string(REPLACE "\n" "\n " PCM2WAV_LICENSE_TEXT " ${licence_text}")
set(deb_dir ${PROJECT_BINARY_DIR}/deb)
configure_file(${PROJECT_SOURCE_DIR}/packaging/deb/copyright.in ${deb_dir}/copyright @ONLY)

# The release date next to the project version gives the changelog its date,
# so the same sources always give the same package.
configure_file(${PROJECT_SOURCE_DIR}/packaging/deb/changelog.in ${deb_dir}/changelog.Debian @ONLY)
set(changelog_gz ${deb_dir}/changelog.Debian.gz)
add_custom_command(OUTPUT ${changelog_gz}
  COMMAND ${PCM2WAV_GZIP} -9n -c ${deb_dir}/changelog.Debian > ${changelog_gz}
  DEPENDS ${deb_dir}/changelog.Debian
  COMMENT "Compressing the Debian changelog")

add_custom_target(pcm2wav_documents ALL DEPENDS ${man_page_gz} ${changelog_gz})

install(FILES ${man_page_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Files that only the Debian package holds: their own component, which a plain
# `cmake --install` leaves out. The package installs the rules without a
# component (CMake's "Unspecified") and then these (CPACK_INSTALL_CMAKE_PROJECTS).
install(FILES ${deb_dir}/copyright ${changelog_gz}
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT deb EXCLUDE_FROM_ALL)
# The licence travels as LICENSE beside the README as well as in the
# copyright file, on purpose.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/deb/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME pcm2wav
        COMPONENT deb EXCLUDE_FROM_ALL)
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${PROJECT_BINARY_DIR};pcm2wav;Unspecified;/"
    "${PROJECT_BINARY_DIR};pcm2wav;deb;/")

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "pcm2wav")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_DEBIAN_PACKAGE_RELEASE "${PCM2WAV_DEB_REVISION}")
set(CPACK_PACKAGE_CONTACT "${PCM2WAV_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "interactive converter of raw 16-bit PCM files to WAV")
set(CPACK_PACKAGE_DESCRIPTION
    "pcm2wav turns headerless 16-bit little-endian PCM sample files (.raw) into
16-bit PCM RIFF/WAVE files. It is an interactive console tool: it shows a
menu, takes one key, asks for the source file name and the sample rate, and
writes the typed name with .wav, relative to the current directory. Scripts
drive it through standard input.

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
if(CMAKE_CROSSCOMPILING)
  # A cross build's package is for its target: cpack reads this file first,
  # which names the architecture and has dpkg-shlibdeps read that
  # architecture's libraries.
  configure_file(${PROJECT_SOURCE_DIR}/packaging/deb/host-architecture.cmake.in
                 ${deb_dir}/host-architecture.cmake @ONLY)
  set(CPACK_PROJECT_CONFIG_FILE ${deb_dir}/host-architecture.cmake)
endif()
# pcm2wav_VERSION-REVISION_ARCH.deb, the name Debian's tools expect.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

include(CPack)
