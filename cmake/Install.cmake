# What `cmake --install` puts where (GNU folders under CMAKE_INSTALL_PREFIX):
# the two programs, the menu entry, the AppStream description, the icon, the
# file types, the manual pages and the demo scene that `velmora --demo` opens.

set(VELMORA_APP_ID org.velmora.Velmora)
set(packaging ${PROJECT_SOURCE_DIR}/packaging)

install(TARGETS velmora-batch RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET velmora)
  install(TARGETS velmora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${packaging}/${VELMORA_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${packaging}/${VELMORA_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(FILES ${packaging}/${VELMORA_APP_ID}.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  install(FILES ${packaging}/${VELMORA_APP_ID}-256.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps
          RENAME ${VELMORA_APP_ID}.png)
  install(FILES ${packaging}/velmora-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME velmora.xml)
endif()

# Manual pages, compressed as Debian installs them.
find_program(VELMORA_GZIP gzip REQUIRED)
set(manPages velmora-batch)
if(TARGET velmora)
  list(APPEND manPages velmora)
endif()
set(compressed)
foreach(page ${manPages})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/man/${page}.1.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/man
    COMMAND ${VELMORA_GZIP} -9n -c ${PROJECT_SOURCE_DIR}/man/${page}.1 > ${out}
    DEPENDS ${PROJECT_SOURCE_DIR}/man/${page}.1 VERBATIM)
  list(APPEND compressed ${out})
endforeach()
add_custom_target(manpages ALL DEPENDS ${compressed})
install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The demo scene, also copied beside the build's programs (build/share/velmora)
# so that `build/ui/velmora --demo` finds it the same way.
set(demoFiles demo.prj scene.hdr matte.bmp)
foreach(f ${demoFiles})
  configure_file(${PROJECT_SOURCE_DIR}/data/${f} ${CMAKE_CURRENT_BINARY_DIR}/share/velmora/${f} COPYONLY)
  install(FILES ${PROJECT_SOURCE_DIR}/data/${f} DESTINATION ${CMAKE_INSTALL_DATADIR}/velmora)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/data/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/velmora)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/velmora)
