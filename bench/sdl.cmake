# Benchmarks of the SDL backend. The scaling bench measures pure procedures
# of the backend and builds them from its folder; the pacing bench is a plain
# program that runs on the SDL backend itself, in place of the headless one.
target_sources(sdl_scale_bench PRIVATE
  ${CMAKE_SOURCE_DIR}/platform/sdl/picture.cpp)

if(TARGET intro_platform_sdl)
  set_property(TARGET sdl_pacing_bench PROPERTY LINK_LIBRARIES intro_platform_sdl)
else()
  # Without SDL there is no window to pace.
  set_target_properties(sdl_pacing_bench PROPERTIES EXCLUDE_FROM_ALL TRUE)
endif()
