# The window's sound output on SDL's file driver: a program of its own on the
# SDL backend.
if(TARGET intro_platform_sdl)
  add_executable(sdl_audio_exit_test ${CMAKE_CURRENT_SOURCE_DIR}/sdl_audio/exit_while_playing.cpp)
  target_link_libraries(sdl_audio_exit_test PRIVATE GTest::gtest GTest::gtest_main)
  intro_link_backend(sdl_audio_exit_test intro_platform_sdl)
  gtest_discover_tests(sdl_audio_exit_test DISCOVERY_TIMEOUT 60)
endif()
