# cmake -DLIST=<file with one path a line> -DROOT=<source folder> -P check_layers.cmake
# Fails, naming every offending line, when a file of the list includes the
# document's header, or a file of core/ includes a header of another folder
# of the library.
file(STRINGS ${LIST} files)
if(NOT files)
  message(FATAL_ERROR "Layering: no files to check in ${LIST}")
endif()
set(faults "")
foreach(f ${files})
  file(RELATIVE_PATH rel ${ROOT} ${f})
  file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line ${lines})
    if(line MATCHES "[\"<]core/edit_document\\.h[\">]")
      string(APPEND faults "  ${rel}: ${line} (the kernels never see the document)\n")
    elseif(rel MATCHES "^core/" AND line MATCHES "[\"<](io|tonemap|analysis|shape|material)/")
      string(APPEND faults "  ${rel}: ${line} (core/ is below every other folder)\n")
    endif()
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "Layering broken:\n${faults}")
endif()
