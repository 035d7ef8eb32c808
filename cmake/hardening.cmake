# Hardening of the shipped binary, the set Debian builds its C and C++ tools
# with: fortified libc calls (buffer sizes checked where the compiler knows
# them; needs optimisation, so Release only), stack protector, a
# position-independent executable, relocations made read-only and bound at
# start (relro, now), and no .comment section naming the compilers.
#
# Release builds of ELF targets only: the sanitizer and fuzz builds are not
# Release, Windows executables are neither ELF nor given these flags by
# their toolchain, and a WebAssembly module has no stack protector runtime,
# no PIE and no relro to link.

set(PCM2WAV_HARDEN OFF)
if(CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang)$" AND NOT WIN32 AND NOT APPLE AND NOT EMSCRIPTEN)
  set(PCM2WAV_HARDEN ON)
endif()

# pcm2wav_harden(TARGET): compile flags for every target, link flags and the
# .comment removal for executables.
function(pcm2wav_harden target)
  if(NOT PCM2WAV_HARDEN)
    return()
  endif()
  set(release "$<CONFIG:Release>")
  # -U first: a compiler that defines _FORTIFY_SOURCE itself would otherwise
  # warn about the redefinition.
  target_compile_options(${target} PRIVATE
    "$<${release}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2;-fstack-protector-strong;-fPIE>")
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    target_link_options(${target} PRIVATE "$<${release}:-pie;LINKER:-z,relro,-z,now>")
    # The statically linked runtime objects bring their own .comment
    # sections, so no compiler flag removes them all: the section is taken
    # out of the linked file, which is then what tests run and what installs.
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND "$<${release}:${CMAKE_OBJCOPY};--remove-section=.comment;$<TARGET_FILE:${target}>>"
      COMMAND_EXPAND_LISTS
      VERBATIM)
  endif()
endfunction()
