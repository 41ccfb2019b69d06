# The conformance and player tests convert ProTracker modules in memory with
# the converter of the modimage tool.
foreach(test conformance_test player_behaviour_test player_render_test)
  if(TARGET ${test})
    target_sources(${test} PRIVATE ${CMAKE_SOURCE_DIR}/tools/modimage/mod_convert.cpp)
  endif()
endforeach()
