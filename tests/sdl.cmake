# The SDL backend's pure procedures (scaling, retrace clock, scan codes) need
# no SDL: their test builds them straight from the backend's folder.
target_sources(sdl_presentation_test PRIVATE
  ${CMAKE_SOURCE_DIR}/platform/sdl/pacing.cpp
  ${CMAKE_SOURCE_DIR}/platform/sdl/picture.cpp
  ${CMAKE_SOURCE_DIR}/platform/sdl/scancodes.cpp)

# Without any display the windowed program prints one line on standard error
# and ends with exit code 1, before it has started anything else.
if(TARGET intro)
  add_test(NAME SdlNoDisplay
    COMMAND sh -c "err=$(env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER \"$0\" 2>&1 >/dev/null); status=$?; \
echo \"$err\"; [ $status -eq 1 ] && [ $(printf '%s\\n' \"$err\" | wc -l) -eq 1 ] && \
case \"$err\" in 'Error: no display to open a window on ('*')') true ;; *) false ;; esac" $<TARGET_FILE:intro>)
  set_tests_properties(SdlNoDisplay PROPERTIES TIMEOUT 30)
endif()
