# Fuzz target of the keyboard path (libFuzzer, clang only).
if(INTRO_FUZZ)
  add_executable(keyboard_fuzz fuzz/keyboard_fuzz.cpp)
  target_link_libraries(keyboard_fuzz PRIVATE intro_core intro_platform_headless)
  target_link_options(keyboard_fuzz PRIVATE -fsanitize=fuzzer)
  add_dependencies(fuzzers keyboard_fuzz)
  # Runs for a bounded time from the seed corpus; new inputs go to the build tree.
  set(found ${CMAKE_BINARY_DIR}/fuzz/keyboard_fuzz)
  add_test(NAME keyboard_fuzz
    COMMAND sh -c "mkdir -p \"$1\" && exec \"$2\" \"$1\" \"$3\" -max_total_time=$4"
            sh ${found} $<TARGET_FILE:keyboard_fuzz> ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/keyboard_fuzz
            ${INTRO_FUZZ_SECONDS})
  set_tests_properties(keyboard_fuzz PROPERTIES LABELS fuzz)
endif()
