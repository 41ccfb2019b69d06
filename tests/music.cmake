# Besides the behaviour modules it reads the song the build packs in.
if(INTRO_SONG)
  target_compile_definitions(music_image_test PRIVATE INTRO_SONG="${INTRO_SONG}")
endif()
# The loader's test runs the real program with damaged copies of its tail.
add_dependencies(music_load_test intro-capture)
target_compile_definitions(music_load_test PRIVATE INTRO_CAPTURE_PROGRAM="$<TARGET_FILE:intro-capture>")
# The tool's test runs the tool.
add_dependencies(modimage_test modimage)
target_compile_definitions(modimage_test PRIVATE MODIMAGE_PROGRAM="$<TARGET_FILE:modimage>")
# The sound kit's test plays the built-in song on the silent device.
add_dependencies(sound_kit_test intro_song)
# modimage's info test reads the default song, whose contents it knows.
target_compile_definitions(modimage_test PRIVATE INTRO_DEFAULT_SONG="${INTRO_DEFAULT_SONG}")
# The tuning test renders the default song as images made before it did.
target_compile_definitions(player_tuning_test PRIVATE INTRO_DEFAULT_SONG="${INTRO_DEFAULT_SONG}")
