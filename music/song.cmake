# The song: a ProTracker module converted into the song image at build time,
# its size as ModuleImageSize for music.cpp, and the rule that appends the
# image to a program after it is linked. The program reads the image from
# the last ModuleImageSize bytes of its own file, so nothing may change the
# file after the append: no strip, no objcopy, no packer.
#
# Run as a script (cmake -DIMAGE=... -DHEADER=... -P song.cmake) it writes
# the size header.
if(CMAKE_SCRIPT_MODE_FILE)
  file(SIZE ${IMAGE} size)
  string(CONCAT text "// Generated from the song image; do not edit.\n#pragma once\n#include <cstdint>\n\n"
           "// Byte size of the song image at the end of the executable.\n"
           "constexpr uint32_t ModuleImageSize = ${size};\n")
  if(EXISTS ${HEADER})
    file(READ ${HEADER} old)
  endif()
  if(NOT old STREQUAL text)
    file(WRITE ${HEADER} "${text}")
  endif()
  return()
endif()

set(INTRO_DEFAULT_SONG /usr/share/games/freedroid/sound/dreamfish-sanxion.mod)
set(INTRO_SONG ${INTRO_DEFAULT_SONG} CACHE FILEPATH
    "Four-channel ProTracker module stored at the end of the programs")
# The default flags are the converter's own, as music/module_convert.h writes them.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/module_convert.h default_flags
     REGEX "^constexpr uint16_t DefaultImageFlags = 0x[0-9A-F]+;$")
string(REGEX MATCH "0x[0-9A-F]+" default_flags "${default_flags}")
if(NOT default_flags)
  message(FATAL_ERROR "music/module_convert.h: no line \"constexpr uint16_t DefaultImageFlags = 0x...;\" to read the default flags from")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/module_convert.h)
set(INTRO_SONG_FLAGS ${default_flags} CACHE STRING
    "Image flags of the song (bit 8: ProTracker instrument switch; bit 9: wide period limits, added for notes of octaves 4 and 5; bit 10: F20-FFF set the tempo; bit 11: ProTracker's own periods and pattern break)")
if(NOT EXISTS "${INTRO_SONG}" AND INTRO_SONG STREQUAL INTRO_DEFAULT_SONG)
  message(FATAL_ERROR "Song ${INTRO_SONG} not found: install Debian's freedroid-data package or set INTRO_SONG")
elseif(NOT EXISTS "${INTRO_SONG}")
  message(FATAL_ERROR " INTRO_SONG ${INTRO_SONG}: no such file")
endif()
# The flags are read as every number of the programs is: decimal, or
# hexadecimal after 0x (a leading zero is only a zero), 0..65535.
if(NOT INTRO_SONG_FLAGS MATCHES "^(0[xX][0-9a-fA-F]+|[0-9]+)$")
  message(FATAL_ERROR " INTRO_SONG_FLAGS \"${INTRO_SONG_FLAGS}\": wants a number 0..65535, decimal or hexadecimal "
          "after 0x")
endif()
if(INTRO_SONG_FLAGS MATCHES "^0[xX](.*)$")
  set(song_flags_prefix 0x)
  set(song_flags_digits "${CMAKE_MATCH_1}")
else()
  set(song_flags_prefix "")
  set(song_flags_digits "${INTRO_SONG_FLAGS}")
endif()
string(REGEX REPLACE "^0+(.)" "\\1" song_flags_digits "${song_flags_digits}")
string(LENGTH "${song_flags_digits}" song_flags_length)
if(song_flags_length GREATER 5)
  set(song_flags_value 65536)
else()
  math(EXPR song_flags_value "${song_flags_prefix}${song_flags_digits}")
endif()
if(song_flags_value GREATER 65535)
  message(FATAL_ERROR " INTRO_SONG_FLAGS \"${INTRO_SONG_FLAGS}\": wants a number 0..65535, decimal or hexadecimal "
          "after 0x")
endif()

set(INTRO_SONG_IMAGE ${CMAKE_BINARY_DIR}/generated/music/song.img)
set(INTRO_SONG_SIZE_HEADER ${CMAKE_BINARY_DIR}/generated/music/module_image_size.h)
add_custom_command(OUTPUT ${INTRO_SONG_IMAGE} ${INTRO_SONG_SIZE_HEADER}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated/music
  COMMAND modimage convert ${INTRO_SONG} ${INTRO_SONG_IMAGE} --flags ${INTRO_SONG_FLAGS}
  COMMAND ${CMAKE_COMMAND} -DIMAGE=${INTRO_SONG_IMAGE} -DHEADER=${INTRO_SONG_SIZE_HEADER}
          -P ${CMAKE_CURRENT_LIST_FILE}
  DEPENDS modimage ${INTRO_SONG} ${CMAKE_CURRENT_LIST_FILE}
  COMMENT "Converting ${INTRO_SONG} into the song image"
  VERBATIM)
add_custom_target(intro_song DEPENDS ${INTRO_SONG_IMAGE} ${INTRO_SONG_SIZE_HEADER})

# The scroll text's credit of the song: words and the song's running time,
# as a string literal that logo/scroll_texts.cpp includes. The words are the
# user's own where INTRO_SONG_CREDIT names a file of them; else the default
# song's own file (its sample names end in its author's old telephone number
# and postal address, so it has words written for it); else any other song
# is credited by its title and sample names.
set(INTRO_SONG_CREDIT "" CACHE FILEPATH
    "Plain text file whose words credit the song in the bottom scroller (default: the song's own title and sample names)")
include(${CMAKE_CURRENT_LIST_DIR}/song_credit.cmake)

set(INTRO_SONG_CREDIT_LITERAL ${CMAKE_BINARY_DIR}/generated/logo/song_credit.inc)
set(credit_words)
if(INTRO_SONG_CREDIT)
  get_filename_component(credit_words "${INTRO_SONG_CREDIT}" ABSOLUTE)
elseif(INTRO_SONG STREQUAL INTRO_DEFAULT_SONG)
  set(credit_words ${CMAKE_CURRENT_LIST_DIR}/default_song_credit.txt)
endif()
if(credit_words)
  intro_check_song_credit("${credit_words}")
  # An edit of the words checks them again before the next build.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${credit_words})
endif()
add_custom_command(OUTPUT ${INTRO_SONG_CREDIT_LITERAL}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated/logo
  COMMAND songcredit ${INTRO_SONG} ${INTRO_SONG_FLAGS} ${INTRO_SONG_CREDIT_LITERAL} ${credit_words}
  DEPENDS songcredit ${INTRO_SONG} ${credit_words}
  COMMENT "Writing the credit of ${INTRO_SONG}"
  VERBATIM)
add_custom_target(intro_song_credit DEPENDS ${INTRO_SONG_CREDIT_LITERAL})

include(GNUInstallDirs)

# Appends the song image to target once it is linked; relinks when the image
# changes. (programs/desktop/CMakeLists.txt installs the programs as plain files,
# since install(TARGETS) may strip.) A browser program's own file is the
# .wasm beside its .js: there the image goes in as the module's last section
# (append_song_wasm.sh), so the file stays a valid module ending in the image.
function(intro_append_song target)
  if(EMSCRIPTEN)
    set(append_script ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/append_song_wasm.sh)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND sh ${append_script} ${INTRO_SONG_IMAGE}
              $<TARGET_FILE_DIR:${target}>/$<TARGET_FILE_BASE_NAME:${target}>.wasm
      COMMENT "Appending the song image to ${target}'s module"
      VERBATIM)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${append_script})
  else()
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND sh -c "cat \"$0\" >> \"$1\"" ${INTRO_SONG_IMAGE} $<TARGET_FILE:${target}>
      COMMENT "Appending the song image to ${target}"
      VERBATIM)
  endif()
  add_dependencies(${target} intro_song)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${INTRO_SONG_IMAGE})
endfunction()
