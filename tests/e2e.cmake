# End-to-end test of the windowed program in a virtual X display (Xvfb,
# xdotool, ffmpeg and bc must be installed).
if(TARGET intro)
  add_executable(e2e_check e2e/e2e_check.cpp)
  target_link_libraries(e2e_check PRIVATE PNG::PNG intro_platform intro_capture)
  add_test(NAME WindowEndToEnd
    COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/e2e/window_e2e.sh $<TARGET_FILE:intro> $<TARGET_FILE:e2e_check>
            ${CMAKE_CURRENT_BINARY_DIR}/e2e-run)
  set_tests_properties(WindowEndToEnd PROPERTIES LABELS e2e TIMEOUT 180 RUN_SERIAL TRUE)
endif()

# What cmake --install puts into a fresh prefix (desktop-file-validate must
# be installed).
if(TARGET intro)
  add_test(NAME InstallLayout
    COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/e2e/install_check.sh ${CMAKE_BINARY_DIR} $<TARGET_FILE:intro>
            $<TARGET_FILE:intro-capture> ${CMAKE_CURRENT_BINARY_DIR}/install-run)
  set_tests_properties(InstallLayout PROPERTIES TIMEOUT 60)
endif()

# The windowed program's sound through a private PulseAudio server (Debian's
# pulseaudio and pulseaudio-utils) and a private PipeWire one (pipewire,
# pipewire-bin, wireplumber), each skipped where it is not installed: the
# same as the capture's under load, back after the server restarts, and
# found when the server starts after the show.
if(TARGET intro)
  foreach(server IN ITEMS PulseAudio PipeWire)
    string(TOLOWER ${server} name)
    add_test(NAME SoundServerEndToEnd.${server}
      COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/e2e/sound_server_e2e.sh ${name} $<TARGET_FILE:intro>
              $<TARGET_FILE:intro-capture> $<TARGET_FILE:e2e_check> ${CMAKE_CURRENT_BINARY_DIR}/sound-server-${name})
    set_tests_properties(SoundServerEndToEnd.${server} PROPERTIES LABELS e2e TIMEOUT 180 RUN_SERIAL TRUE
                         SKIP_RETURN_CODE 77)
  endforeach()
endif()

# The count of dropouts in a recorded sound, on recordings with known faults
# made from the capture's sound.
if(TARGET intro)
  add_test(NAME SoundDropoutCount
    COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/e2e/dropouts_check.sh $<TARGET_FILE:intro-capture> $<TARGET_FILE:e2e_check>
            ${CMAKE_CURRENT_BINARY_DIR}/dropouts-run)
  set_tests_properties(SoundDropoutCount PROPERTIES LABELS e2e TIMEOUT 60)
endif()

# The windowed program on native Wayland under weston, without a GPU device,
# and on a compositor without a seat; skipped where weston is not installed.
if(TARGET intro)
  add_test(NAME WaylandEndToEnd
    COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/e2e/wayland_e2e.sh $<TARGET_FILE:intro> $<TARGET_FILE:e2e_check>
            ${CMAKE_CURRENT_BINARY_DIR}/wayland-run)
  set_tests_properties(WaylandEndToEnd PROPERTIES LABELS e2e TIMEOUT 90 RUN_SERIAL TRUE SKIP_RETURN_CODE 77)
endif()

# Every way out of the windowed program (the display lost under each sound
# output, a signal with each standard stream closed) ends it at once with
# exit status 1 (Xvfb, xdotool, pulseaudio and bc must be installed).
if(TARGET intro)
  add_test(NAME ExitPathsEndToEnd
    COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/e2e/exit_paths_e2e.sh $<TARGET_FILE:intro>
            ${CMAKE_CURRENT_BINARY_DIR}/exit-paths-run)
  set_tests_properties(ExitPathsEndToEnd PROPERTIES LABELS e2e TIMEOUT 120 RUN_SERIAL TRUE)
endif()

# The window's picture under a processor hog, matched frame for frame against
# the capture's pictures: it keeps its place on the show's clock and goes on
# at the retrace rate (Xvfb, xdotool, ffmpeg, bc and PulseAudio; skipped
# where one is missing).
if(TARGET intro)
  add_test(NAME WindowUnderLoadEndToEnd
    COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/e2e/window_load_e2e.sh $<TARGET_FILE:intro> $<TARGET_FILE:intro-capture>
            $<TARGET_FILE:e2e_check> ${CMAKE_CURRENT_BINARY_DIR}/window-load-run)
  set_tests_properties(WindowUnderLoadEndToEnd PROPERTIES LABELS e2e TIMEOUT 120 RUN_SERIAL TRUE SKIP_RETURN_CODE 77)
endif()
