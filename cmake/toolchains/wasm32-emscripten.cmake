# The browser edition's module, built with Debian's emscripten package. Its
# compiler driver runs node scripts that need Debian's node modules, which
# the presets put on NODE_PATH.
find_program(PCM2WAV_EMCC em++ REQUIRED)
get_filename_component(emcc_real ${PCM2WAV_EMCC} REALPATH)
get_filename_component(emscripten_root ${emcc_real} DIRECTORY)
include(${emscripten_root}/cmake/Modules/Platform/Emscripten.cmake)
