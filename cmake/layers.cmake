# Each layer is a library that exposes only its own headers, through a private include
# folder of links. A library sees the headers of the layers it links and nothing else, so
# an include that points up the layer graph fails to compile.
#
#   gf_layer(NAME gf_link DIR src/link SOURCES a.cpp ... [HEADERS a.h ...] [DEPS ...])
#
# DIR is the folder (relative to the top) whose base name is the include prefix
# ("link/framing.h"). HEADERS exposes only those files of DIR; without it the whole
# folder is exposed. A layer without SOURCES is an interface library.
function(gf_layer)
  cmake_parse_arguments(L "" "NAME;DIR" "SOURCES;HEADERS;DEPS" ${ARGN})
  get_filename_component(prefix ${L_DIR} NAME)
  set(root ${CMAKE_BINARY_DIR}/layers/${L_NAME})
  file(MAKE_DIRECTORY ${root})
  if(L_HEADERS)
    file(MAKE_DIRECTORY ${root}/${prefix})
    foreach(h ${L_HEADERS})
      file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${L_DIR}/${h} ${root}/${prefix}/${h} SYMBOLIC)
    endforeach()
  else()
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${L_DIR} ${root}/${prefix} SYMBOLIC)
  endif()

  if(L_SOURCES)
    list(TRANSFORM L_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/${L_DIR}/)
    add_library(${L_NAME} STATIC ${L_SOURCES})
    target_include_directories(${L_NAME} PUBLIC ${root})
    target_link_libraries(${L_NAME} PUBLIC ${L_DEPS})
  else()
    add_library(${L_NAME} INTERFACE)
    target_include_directories(${L_NAME} INTERFACE ${root})
    target_link_libraries(${L_NAME} INTERFACE ${L_DEPS})
  endif()
endfunction()
