# The host backends' retrace clock and scan codes and the window's scaling
# need no SDL: their test links them without the backend.
target_link_libraries(sdl_presentation_test PRIVATE intro_platform_sdl_pure)

# Without any display the windowed program prints one line on standard error
# and ends with exit code 1, before it has started anything else.
if(TARGET intro)
  add_test(NAME SdlNoDisplay
    COMMAND sh -c "err=$(env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER \"$0\" 2>&1 >/dev/null); status=$?; \
echo \"$err\"; [ $status -eq 1 ] && [ $(printf '%s\\n' \"$err\" | wc -l) -eq 1 ] && \
case \"$err\" in 'Error: no display to open a window on ('*')') true ;; *) false ;; esac" $<TARGET_FILE:intro>)
  set_tests_properties(SdlNoDisplay PROPERTIES TIMEOUT 30)
endif()

# The reading of the windowed program's settings needs no SDL either.
target_link_libraries(sdl_settings_test PRIVATE intro_platform_sdl_pure)

# SDL's video drivers that draw for no one are refused as no display is.
if(TARGET intro)
  foreach(driver dummy offscreen)
    add_test(NAME SdlInvisibleDriver_${driver}
      COMMAND sh -c "err=$(SDL_VIDEODRIVER=$1 \"$0\" 2>&1 >/dev/null); status=$?; echo \"$err\"; \
[ $status -eq 1 ] && [ \"$err\" = \"Error: no window can be shown: SDL's video driver $1 shows nothing (SDL_VIDEODRIVER)\" ]"
              $<TARGET_FILE:intro> ${driver})
    set_tests_properties(SdlInvisibleDriver_${driver} PROPERTIES TIMEOUT 30)
  endforeach()
endif()

# A Wayland display that is not there, with or without a runtime folder: the
# one line of the program's own and nothing of libwayland's.
if(TARGET intro)
  add_test(NAME SdlNoWaylandCompositor
    COMMAND sh -c "for runtime in '' /tmp; do \
err=$(env -u DISPLAY -u SDL_VIDEODRIVER -u WAYLAND_SOCKET XDG_RUNTIME_DIR=$runtime WAYLAND_DISPLAY=nowhere-0 \"$0\" 2>&1 >/dev/null); \
status=$?; echo \"$err\"; [ $status -eq 1 ] && [ $(printf '%s\\n' \"$err\" | wc -l) -eq 1 ] && \
case \"$err\" in 'Error: no display to open a window on (WAYLAND_DISPLAY=nowhere-0: no compositor at '*')') true ;; \
*) exit 1 ;; esac || exit 1; done" $<TARGET_FILE:intro>)
  set_tests_properties(SdlNoWaylandCompositor PROPERTIES TIMEOUT 30)
endif()
