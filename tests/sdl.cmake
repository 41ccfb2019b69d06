# The SDL backend's pure procedures (scaling, retrace clock, scan codes) need
# no SDL: their test builds them straight from the backend's folder.
target_sources(sdl_presentation_test PRIVATE
  ${CMAKE_SOURCE_DIR}/platform/sdl/pacing.cpp
  ${CMAKE_SOURCE_DIR}/platform/sdl/picture.cpp
  ${CMAKE_SOURCE_DIR}/platform/sdl/scancodes.cpp)
