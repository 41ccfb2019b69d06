# The show's clock and the frame loop's schedule are the host backends' and
# need no SDL: their test links them without the backend.
target_link_libraries(show_clock_test PRIVATE intro_platform_sdl_pure)
