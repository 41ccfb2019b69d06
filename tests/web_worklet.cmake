# The page's sound worklet, run by Node.js outside a browser (the web build
# runs it in Chromium and Firefox as well); skipped where no node is found.
find_program(INTRO_TEST_NODE NAMES node nodejs)
if(INTRO_TEST_NODE)
  add_test(NAME WebSoundWorklet
    COMMAND ${INTRO_TEST_NODE} ${CMAKE_CURRENT_SOURCE_DIR}/web/worklet_test.mjs
            ${CMAKE_SOURCE_DIR}/platform/web/site/sound.js)
  set_tests_properties(WebSoundWorklet PROPERTIES LABELS web)
else()
  message(STATUS "No node found: the sound worklet's test (WebSoundWorklet) is left out")
endif()
