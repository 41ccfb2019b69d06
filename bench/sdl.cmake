# Benchmarks of the SDL backend. The scaling bench measures pure procedures
# of the backend and links them without SDL; the pacing bench is a plain
# program with its own main that runs on the SDL backend itself, so it is
# not one of the Google Benchmark programs on the headless backend.
target_link_libraries(sdl_scale_bench PRIVATE intro_platform_sdl_pure)

# Without SDL there is no window to pace.
if(TARGET intro_platform_sdl)
  add_executable(sdl_pacing_bench sdl_pacing.cpp)
  target_link_libraries(sdl_pacing_bench PRIVATE intro_platform)
  intro_link_backend(sdl_pacing_bench intro_platform_sdl)
endif()
