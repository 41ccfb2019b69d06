# The manual pages against the programs' --help (man must be installed).
if(TARGET intro)
  set(show_page ${INTRO_PROGRAM}.6=-)
endif()
add_test(NAME ManualPages
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/e2e/man_check.sh ${INTRO_MAN_DIR} ${CMAKE_CURRENT_BINARY_DIR}/man-run
          ${show_page} ${INTRO_CAPTURE_PROGRAM}.1=$<TARGET_FILE:intro-capture> modimage.1=$<TARGET_FILE:modimage>)
set_tests_properties(ManualPages PROPERTIES TIMEOUT 60)

# The Debian package made, inspected, unpacked, started and purged (cpack,
# dpkg-dev, lintian, appstream, desktop-file-utils, Xvfb and xdotool must be
# installed). A sanitizer's build is not a package anyone ships.
if(TARGET intro AND NOT INTRO_SANITIZE AND NOT INTRO_TSAN)
  add_test(NAME DebianPackage
    COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/e2e/package_check.sh ${CMAKE_BINARY_DIR} $<TARGET_FILE:intro>
            $<TARGET_FILE:intro-capture> $<TARGET_FILE:modimage> ${CMAKE_CURRENT_BINARY_DIR}/package-run)
  set_tests_properties(DebianPackage PROPERTIES LABELS package TIMEOUT 180)
endif()

# tools/setup on stand-ins for apt-get and dpkg-query: which packages it asks
# for on a bare machine, a PulseAudio and a PipeWire desktop, and that it
# never lets apt remove one.
add_test(NAME SetupPackages COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/e2e/setup_check.sh ${CMAKE_SOURCE_DIR}
                                       ${CMAKE_CURRENT_BINARY_DIR}/setup-run)
set_tests_properties(SetupPackages PROPERTIES TIMEOUT 60)
