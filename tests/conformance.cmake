# The conformance test converts ProTracker modules in memory with the
# converter of the modimage tool.
if(TARGET conformance_test)
  target_sources(conformance_test PRIVATE ${CMAKE_SOURCE_DIR}/tools/modimage/mod_convert.cpp)
endif()
