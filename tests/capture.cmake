# Tests that run intro-capture as a program.
foreach(test capture_model_test exit_sequence_test end_screen_test capture_output_test damaged_song_test)
  target_compile_definitions(${test} PRIVATE INTRO_CAPTURE="$<TARGET_FILE:intro-capture>")
  add_dependencies(${test} intro-capture)
endforeach()
# The frame schedule test runs the whole program inside its own process, so
# it carries the song at the end of its file as the programs do.
if(TARGET intro_song)
  add_custom_command(TARGET frame_schedule_test POST_BUILD
    COMMAND sh -c "cat \"$0\" >> \"$1\"" ${INTRO_SONG_IMAGE} $<TARGET_FILE:frame_schedule_test>
    COMMENT "Appending the song image to frame_schedule_test"
    VERBATIM)
  add_dependencies(frame_schedule_test intro_song)
  set_property(TARGET frame_schedule_test APPEND PROPERTY LINK_DEPENDS ${INTRO_SONG_IMAGE})
endif()
# The capture test reads the PNGs that intro-capture writes.
find_package(ZLIB REQUIRED)
target_link_libraries(capture_model_test PRIVATE PNG::PNG ZLIB::ZLIB)
