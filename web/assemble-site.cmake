# cmake -DPAGE_DIR=web -DMODULE=pcm2wav.wasm -DDIALOGUE=src/frontend/run.cpp
#       -DMODES=src/frontend/modes.h -DRATES=src/frontend/sample_rate.h
#       -DHEADER=src/wav/wav_header.h
#       -DSITE=build-web/site -P assemble-site.cmake
# Writes the site afresh: index.html with the dialogue's own texts, the styles,
# the scripts, the module, and the service worker with the list of these files
# and a cache name that changes whenever one of them does.

file(REMOVE_RECURSE ${SITE})
file(MAKE_DIRECTORY ${SITE})

# The dialogue's texts, as the console prints them: the prompts and the
# menu's title from the dialogue, the menu's lines from the mode table.
file(READ ${DIALOGUE} dialogue)
file(READ ${MODES} modes)
string(APPEND dialogue "${modes}")
# The rate field's hint: the default rate and the largest, from the core.
file(READ ${RATES} rates)
file(READ ${HEADER} header)
string(APPEND dialogue "${rates}${header}")
function(dialogue_text variable pattern)
  if(NOT dialogue MATCHES "${pattern}")
    message(FATAL_ERROR "no text matching ${pattern} in ${DIALOGUE} or ${MODES}")
  endif()
  set(${variable} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()
dialogue_text(MENU_TITLE "menu_title\\[\\] = \"([^\"\\\\]*)(\\\\n)*\";")
dialogue_text(FIRST_SOURCE_LABEL "first_source_prompt\\[\\] = \"([^\"]*) : \";")
dialogue_text(SECOND_SOURCE_LABEL "second_source_prompt\\[\\] = \"([^\"]*) : \";")
dialogue_text(SAMPLE_RATE_LABEL "sample_rate_prompt\\[\\] = \"([^\"]*) : \";")
foreach(key 1 2 3 4 5)
  dialogue_text(MODE_${key} "{'${key}', \"([^\"\\\\]*)\\\\n\"")
endforeach()
dialogue_text(DEFAULT_SAMPLE_RATE "default_sample_rate = ([0-9]+);")
dialogue_text(MAX_SAMPLE_RATE "max_sample_rate = (0x[0-9A-Fa-f]+|[0-9]+);")
math(EXPR MAX_SAMPLE_RATE "${MAX_SAMPLE_RATE}")
# None of them holds a character that HTML would read as markup.
foreach(text MENU_TITLE FIRST_SOURCE_LABEL SECOND_SOURCE_LABEL SAMPLE_RATE_LABEL
             MODE_1 MODE_2 MODE_3 MODE_4 MODE_5)
  if(${text} MATCHES "[<>&\"]")
    message(FATAL_ERROR "${text} (${${text}}) would need HTML escaping")
  endif()
endforeach()

# Each file of the list (site-files.txt) at its place. The scripts go
# without their whole-line comments, which serve the reader of web/ and would
# only weigh on every first visit; none of them holds a string that spans
# lines, so a line that starts with // is a comment. sw.js is configured last,
# with the digests of all the others.
file(STRINGS ${PAGE_DIR}/site-files.txt site_files REGEX "^[^#]")
set(cached "")
foreach(file IN LISTS site_files)
  get_filename_component(folder ${SITE}/${file} DIRECTORY)
  file(MAKE_DIRECTORY ${folder})
  if(file STREQUAL "pcm2wav.wasm")
    configure_file(${MODULE} ${SITE}/${file} COPYONLY)
  elseif(file STREQUAL "sw.js")
    continue()
  elseif(EXISTS ${PAGE_DIR}/${file}.in)
    configure_file(${PAGE_DIR}/${file}.in ${SITE}/${file} @ONLY)
  elseif(file MATCHES "\\.js$")
    file(READ ${PAGE_DIR}/${file} script)
    string(REGEX REPLACE "\n[ \t]*//[^\n]*" "" script "\n${script}")
    string(REGEX REPLACE "^\n" "" script "${script}")
    file(WRITE ${SITE}/${file} "${script}")
  else()
    configure_file(${PAGE_DIR}/${file} ${SITE}/${file} COPYONLY)
  endif()
  list(APPEND cached ${file})
endforeach()
set(digests "")
foreach(file IN LISTS cached)
  file(SHA256 ${SITE}/${file} digest)
  string(APPEND digests "${digest}")
endforeach()
string(SHA256 SITE_VERSION "${digests}")
string(SUBSTRING "${SITE_VERSION}" 0 16 SITE_VERSION)
list(TRANSFORM cached PREPEND "'./")
list(TRANSFORM cached APPEND "'")
list(JOIN cached ", " SITE_FILES)
configure_file(${PAGE_DIR}/sw.js.in ${SITE}/sw.js @ONLY)

# The whole site, everything a first visit loads, stays small as a server
# sends it compressed: each file as gzip -9 makes it, summed.
set(compressed_site_limit 65536)
set(measured ${SITE}-measured.gz)
file(GLOB_RECURSE site_files ${SITE}/*)
set(weight 0)
set(compressed 0)
foreach(file IN LISTS site_files)
  file(SIZE ${file} size)
  math(EXPR weight "${weight} + ${size}")
  file(ARCHIVE_CREATE OUTPUT ${measured} PATHS ${file} FORMAT raw COMPRESSION GZip COMPRESSION_LEVEL 9)
  file(SIZE ${measured} size)
  math(EXPR compressed "${compressed} + ${size}")
endforeach()
file(REMOVE ${measured})
if(compressed GREATER compressed_site_limit)
  message(FATAL_ERROR "the site weighs ${compressed} bytes compressed, more than ${compressed_site_limit}")
endif()
message(STATUS "site: ${weight} bytes in all, ${compressed} compressed")
