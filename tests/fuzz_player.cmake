# Fuzz target of the player and mixer (libFuzzer, clang only): modules and
# song images played for a few seconds. Runs as a test for a bounded time
# from the seed corpus; new inputs go to the build tree.
if(INTRO_FUZZ)
  add_executable(player_fuzz fuzz/player_fuzz.cpp ${CMAKE_SOURCE_DIR}/tools/modimage/mod_convert.cpp)
  target_link_libraries(player_fuzz PRIVATE intro_core intro_platform_headless)
  target_link_options(player_fuzz PRIVATE -fsanitize=fuzzer)
  add_dependencies(fuzzers player_fuzz)
  set(found ${CMAKE_BINARY_DIR}/fuzz/player_fuzz)
  add_test(NAME player_fuzz
    COMMAND sh -c "mkdir -p \"$1\" && exec \"$2\" \"$1\" \"$3\" -max_total_time=$4 -rss_limit_mb=1024"
            sh ${found} $<TARGET_FILE:player_fuzz> ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/player
            ${INTRO_FUZZ_SECONDS})
  set_tests_properties(player_fuzz PROPERTIES LABELS fuzz)
endif()
