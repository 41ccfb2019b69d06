# The check of the words a user writes for the song's credit in the bottom
# scroller (INTRO_SONG_CREDIT, see song.cmake). Run as a script (cmake
# -DWORDS=FILE -P song_credit.cmake) it checks one file and ends with the
# same line as a configuration would.

# Characters the credit's words may hold: the bottom text's length is a
# 16-bit count (65,535 characters), and the rest of it with the running time
# takes well under the 1,535 this leaves.
set(INTRO_SONG_CREDIT_LIMIT 64000)

# Stops the configuration with one line naming the file and the reason
# unless the file's words can be scrolled: printable ASCII (the 8x8 font has
# nothing else), lines ended by LF or CR LF, some words, at most
# INTRO_SONG_CREDIT_LIMIT characters. (A message that begins with a space is
# printed as it is, on one line.)
function(intro_check_song_credit file)
  string(FIND "${file}" ";" semicolon)
  if(semicolon GREATER_EQUAL 0)
    message(FATAL_ERROR " Song credit ${file}: a name with \";\" cannot be given to CMake, which splits it there; "
            "rename the file")
  endif()
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR " Song credit ${file}: no such file")
  endif()
  if(IS_DIRECTORY "${file}")
    message(FATAL_ERROR " Song credit ${file}: a folder, not a text file")
  endif()
  # Only a regular file is read: a FIFO or a device would never end.
  execute_process(COMMAND test -f "${file}" RESULT_VARIABLE not_regular)
  if(not_regular)
    message(FATAL_ERROR " Song credit ${file}: not a regular file, so not a text file")
  endif()
  execute_process(COMMAND test -r "${file}" RESULT_VARIABLE not_readable)
  if(not_readable)
    message(FATAL_ERROR " Song credit ${file}: permission denied")
  endif()
  # A character takes at most three bytes (with a CR LF after it): a file
  # larger than that is refused before it is read.
  file(SIZE "${file}" size)
  math(EXPR most_bytes "${INTRO_SONG_CREDIT_LIMIT} * 3")
  if(size GREATER most_bytes)
    message(FATAL_ERROR " Song credit ${file}: ${size} bytes, more than words of the ${INTRO_SONG_CREDIT_LIMIT} "
            "characters the bottom scroller has room for can take")
  endif()
  file(READ "${file}" hex HEX)
  # One two-digit token per byte, each after a space, so that a match can
  # only start at a whole byte; a CR LF line end counts as one LF.
  string(REGEX REPLACE "(..)" " \\1" bytes "${hex}")
  string(APPEND bytes " ")
  string(REGEX REPLACE " 0d 0a" " 0a" bytes "${bytes}")
  string(REGEX MATCH " (0[0-9b-f]|1[0-9a-f]|7f|[89a-f][0-9a-f]) " bad "${bytes}")
  if(bad)
    string(FIND "${bytes}" "${bad}" at)
    string(SUBSTRING "${bytes}" 0 ${at} before)
    string(REGEX MATCHALL " 0a" ends "${before}")
    list(LENGTH ends line)
    math(EXPR line "${line} + 1")
    string(FIND "${before}" " 0a" last_end REVERSE)
    if(last_end LESS 0)
      set(last_end -3)
    endif()
    math(EXPR column "(${at} - ${last_end}) / 3")
    string(STRIP "${bad}" byte)
    message(FATAL_ERROR " Song credit ${file}: line ${line}, column ${column}: byte 0x${byte} is not a character "
            "of the scroller's font, which has printable ASCII only")
  endif()
  string(REGEX REPLACE " (20|0a)" "" words "${bytes}")
  if(words STREQUAL " ")
    message(FATAL_ERROR " Song credit ${file}: holds no words")
  endif()
  string(REGEX REPLACE " 0a" "" characters "${bytes}")
  string(LENGTH "${characters}" characters)
  math(EXPR characters "(${characters} - 1) / 3")
  if(characters GREATER INTRO_SONG_CREDIT_LIMIT)
    message(FATAL_ERROR " Song credit ${file}: ${characters} characters, more than the ${INTRO_SONG_CREDIT_LIMIT} "
            "the bottom scroller has room for")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  intro_check_song_credit("${WORDS}")
endif()
