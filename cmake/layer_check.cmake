# The layers the targets stand for, checked on every build that touches a
# library source: no kernels source, and no library header but the
# document's own, includes the document's header; the kernels of core/
# include only core/ headers. Included after velmora_kernels is defined,
# with CORE_SOURCES its sources.
file(GLOB VELMORA_LIBRARY_HEADERS CONFIGURE_DEPENDS
  core/*.h core/*.inc io/*.h io/*.inc tonemap/*.h tonemap/*.inc analysis/*.h analysis/*.inc
  shape/*.h shape/*.inc material/*.h material/*.inc)
list(REMOVE_ITEM VELMORA_LIBRARY_HEADERS ${CMAKE_CURRENT_SOURCE_DIR}/core/edit_document.h)
set(VELMORA_LAYER_FILES ${CORE_SOURCES} ${VELMORA_LIBRARY_HEADERS})
string(REPLACE ";" "\n" layer_lines "${VELMORA_LAYER_FILES}")
set(layer_list ${CMAKE_CURRENT_BINARY_DIR}/layer_check/kernel_files.txt)
# Rewritten only when the list changes, so that a configure alone does not
# run the check again.
file(CONFIGURE OUTPUT ${layer_list} CONTENT "${layer_lines}\n")
set(layer_stamp ${CMAKE_CURRENT_BINARY_DIR}/layer_check/passed)
add_custom_command(OUTPUT ${layer_stamp}
  COMMAND ${CMAKE_COMMAND} -DLIST=${layer_list} -DROOT=${CMAKE_CURRENT_SOURCE_DIR}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/check_layers.cmake
  COMMAND ${CMAKE_COMMAND} -E touch ${layer_stamp}
  DEPENDS ${VELMORA_LAYER_FILES} ${layer_list} ${CMAKE_CURRENT_SOURCE_DIR}/cmake/check_layers.cmake
  COMMENT "Checking that the kernels do not include the document"
  VERBATIM)
add_custom_target(velmora_layer_check DEPENDS ${layer_stamp})
add_dependencies(velmora_kernels velmora_layer_check)
