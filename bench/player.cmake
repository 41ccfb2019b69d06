# The player benchmark renders the same modules through libxmp and libopenmpt
# for comparison, and converts modules with the modimage converter.
if(TARGET player_bench)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(PLAYER_BENCH_LIBS REQUIRED IMPORTED_TARGET libxmp libopenmpt)
  target_sources(player_bench PRIVATE ${CMAKE_SOURCE_DIR}/tools/modimage/mod_convert.cpp)
  target_link_libraries(player_bench PRIVATE PkgConfig::PLAYER_BENCH_LIBS)
endif()
