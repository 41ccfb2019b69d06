# Fuzz target of the keyboard path (libFuzzer, clang only).
if(INTRO_FUZZ)
  add_executable(keyboard_fuzz fuzz/keyboard_fuzz.cpp)
  target_link_libraries(keyboard_fuzz PRIVATE intro_core intro_platform_headless)
  target_link_options(keyboard_fuzz PRIVATE -fsanitize=fuzzer)
  add_dependencies(fuzzers keyboard_fuzz)
endif()
