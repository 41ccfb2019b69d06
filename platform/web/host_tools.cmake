# In a browser build the generators (fonts, sine table, song image, icon) still
# run on the build machine: a nested native configuration of this tree
# builds them, and they are imported here under their usual target names.
include(ExternalProject)
set(intro_host_dir ${CMAKE_BINARY_DIR}/host)
# Every folder of tools/ holds one program of its own name.
file(GLOB tool_lists CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/*/CMakeLists.txt)
set(intro_host_tools)
foreach(list ${tool_lists})
  get_filename_component(dir ${list} DIRECTORY)
  get_filename_component(tool ${dir} NAME)
  list(APPEND intro_host_tools ${tool})
endforeach()
set(intro_host_programs)
foreach(tool ${intro_host_tools})
  set(intro_host_${tool} tools/${tool}/${tool})
  list(APPEND intro_host_programs ${intro_host_dir}/tools/${tool}/${tool})
endforeach()
# The drawing of the program's icon, for the site's favicon.
list(APPEND intro_host_tools icon_png)
set(intro_host_icon_png programs/desktop/icon_png)
list(APPEND intro_host_programs ${intro_host_dir}/${intro_host_icon_png})
# Under make the nested build shares the outer build's job slots.
if(CMAKE_GENERATOR MATCHES "Make")
  set(intro_host_build $(MAKE) -C ${intro_host_dir} ${intro_host_tools})
else()
  set(intro_host_build ${CMAKE_COMMAND} --build ${intro_host_dir} --parallel 4 --target ${intro_host_tools})
endif()
ExternalProject_Add(intro_host_tools
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${intro_host_dir}
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DINTRO_BUILD_SDL=OFF -DINTRO_BUILD_BENCH=OFF
  BUILD_COMMAND ${intro_host_build}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${intro_host_programs})
foreach(tool ${intro_host_tools})
  add_executable(${tool} IMPORTED GLOBAL)
  set_target_properties(${tool} PROPERTIES IMPORTED_LOCATION ${intro_host_dir}/${intro_host_${tool}})
  add_dependencies(${tool} intro_host_tools)
endforeach()
